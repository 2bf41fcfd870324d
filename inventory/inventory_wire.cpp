#include "inventory/inventory_wire.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace qv {

namespace {

// Each distinct text once, in order of first use: a page builds one string
// per text, and devices that share a type, rack or model share it too.
class TextTable {
 public:
  // `own`: a text is copied in when first added, for callers whose texts
  // live no longer than the call.
  explicit TextTable(std::size_t expected, bool own = false) : own_(own) {
    std::size_t n = 64;
    while (n < expected * 2) n <<= 1;
    slots_.assign(n, Slot{});
    texts_.reserve(expected);
  }

  std::uint32_t add(TextView s) {
    const std::uint32_t h = hash(s);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    // Sharing is only a saving: a text whose search runs long (texts made to
    // collide) is written once more rather than searched for at every use.
    for (int probe = 0; probe < kMaxProbes; ++probe, i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.entry == 0) {
        const std::uint32_t index = append(s);
        slot = Slot{h, index + 1};
        if (++held_ * 2 > slots_.size()) grow();
        return index;
      }
      if (slot.hash == h && texts_[slot.entry - 1] == s) return slot.entry - 1;
    }
    return append(s);
  }

  const std::vector<TextView>& texts() const { return texts_; }
  // Whether each text is ASCII, and so crosses as one byte a unit.
  const std::vector<bool>& narrow() const { return narrow_; }
  // Code units of the texts that are not ASCII, and of those that are.
  std::size_t units() const { return units_; }
  std::size_t narrowUnits() const { return narrowUnits_; }

 private:
  static constexpr int kMaxProbes = 32;

  std::uint32_t append(TextView s) {
    if (own_) s = keep(s);
    texts_.push_back(s);
    const bool narrow = isAscii(s);
    narrow_.push_back(narrow);
    (narrow ? narrowUnits_ : units_) += s.size();
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }

  static bool isAscii(TextView s) {
    char16_t any = 0;
    for (char16_t c : s) any |= c;
    return any < 0x80;
  }

  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;  // index + 1; 0 is free
  };

  // Four code units at a time: the texts of a large workbook run to tens of
  // millions of units, each hashed once.
  static std::uint32_t hash(TextView s) {
    std::uint64_t h = s.size();
    std::size_t i = 0;
    for (; i + 4 <= s.size(); i += 4) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      h = (((h << 5) | (h >> 59)) ^ w) * 0x517cc1b727220a95ull;
    }
    for (; i < s.size(); ++i) h = (((h << 5) | (h >> 59)) ^ s[i]) * 0x517cc1b727220a95ull;
    std::uint32_t x = static_cast<std::uint32_t>(h ^ (h >> 32));
    x ^= x >> 16;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    return x ^ (x >> 16);
  }

  // Copies live in chunks that never move, so earlier views stay valid.
  TextView keep(TextView s) {
    if (s.empty()) return s;
    if (chunks_.empty() || kChunkUnits - chunkUsed_ < s.size()) {
      chunks_.emplace_back(new char16_t[std::max(s.size(), kChunkUnits)]);
      chunkUsed_ = 0;
    }
    char16_t* at = chunks_.back().get() + chunkUsed_;
    std::memcpy(at, s.data(), s.size() * sizeof(char16_t));
    // A text longer than a chunk fills one of its own.
    chunkUsed_ = s.size() > kChunkUnits ? kChunkUnits : chunkUsed_ + s.size();
    return TextView(at, s.size());
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.entry == 0) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].entry != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  static constexpr std::size_t kChunkUnits = 64 * 1024;

  std::vector<Slot> slots_;
  std::vector<TextView> texts_;
  std::vector<bool> narrow_;
  std::size_t held_ = 0;
  std::size_t units_ = 0, narrowUnits_ = 0;
  bool own_ = false;
  std::vector<std::unique_ptr<char16_t[]>> chunks_;
  std::size_t chunkUsed_ = 0;
};

// One device's words: its texts as indexes into the table, in record order.
void addDeviceWords(TextTable& table, std::vector<std::uint32_t>& words, TextView type, TextView name, TextView rack,
                    int start, int end, TextView description, TextView model, TextView serial, int sourceRow) {
  words.push_back(table.add(type));
  words.push_back(table.add(name));
  words.push_back(table.add(rack));
  words.push_back(static_cast<std::uint32_t>(start));
  words.push_back(static_cast<std::uint32_t>(end));
  words.push_back(table.add(description));
  words.push_back(table.add(model));
  words.push_back(table.add(serial));
  words.push_back(static_cast<std::uint32_t>(sourceRow));
}

// The header, the texts' ends, `words` after its header's room, then the
// texts that are not ASCII as code units and those that are as bytes.
std::vector<std::uint8_t> wireBytes(const TextTable& table, const std::vector<std::uint32_t>& words, std::size_t devices,
                                    std::size_t racks, std::size_t types) {
  const auto& texts = table.texts();
  const auto& narrow = table.narrow();
  bool lone = false;
  for (std::size_t i = 0; i < texts.size() && !lone; ++i) lone = !narrow[i] && hasLoneSurrogate(texts[i]);
  const std::size_t wordBytes = (words.size() + texts.size()) * 4;
  std::vector<std::uint8_t> out(wordBytes + table.units() * 2 + table.narrowUnits());
  std::uint32_t header[kWireHeaderWords] = {
      static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(devices),
      static_cast<std::uint32_t>(racks),        static_cast<std::uint32_t>(types),
      static_cast<std::uint32_t>(table.units()), static_cast<std::uint32_t>(wordBytes),
      lone ? kWireLoneSurrogate : 0u,           static_cast<std::uint32_t>(table.narrowUnits())};
  std::uint8_t* p = out.data();
  std::memcpy(p, header, sizeof header);
  p += sizeof header;
  std::uint32_t end = 0, narrowEnd = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::uint32_t e = narrow[i] ? (narrowEnd += static_cast<std::uint32_t>(texts[i].size()))
                                      : (end += static_cast<std::uint32_t>(texts[i].size())) | kWireWideText;
    std::memcpy(p, &e, 4);
    p += 4;
  }
  const std::size_t body = (words.size() - kWireHeaderWords) * 4;
  if (body) std::memcpy(p, words.data() + kWireHeaderWords, body);
  p += body;
  std::uint8_t* n = p + table.units() * 2;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const TextView t = texts[i];
    if (narrow[i]) {
      for (char16_t c : t) *n++ = static_cast<std::uint8_t>(c);
    } else if (!t.empty()) {
      std::memcpy(p, t.data(), t.size() * 2);
      p += t.size() * 2;
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> inventoryWire(const InventoryData& data) {
  // Sized for a text of its own per device (names and serials usually are);
  // the table grows when there are more.
  TextTable table(data.devices.size() + data.racks.size() + data.types.size());
  std::vector<std::uint32_t> words(kWireHeaderWords, 0);
  std::size_t rackWords = 0;
  for (const auto& r : data.racks) rackWords += 2 + r.devices.size();
  words.reserve(kWireHeaderWords + data.devices.size() * kWireDeviceWords + rackWords + data.types.size());
  // Room for the header first; it and the texts' ends, known only once every
  // text is in the table, are written into the output ahead of these words.
  for (const auto& d : data.devices)
    addDeviceWords(table, words, d.type, d.name, d.rack, d.start, d.end, d.description, d.model, d.serial, d.sourceRow);
  for (const auto& r : data.racks) {
    words.push_back(table.add(r.name));
    words.push_back(static_cast<std::uint32_t>(r.devices.size()));
    for (std::size_t i : r.devices) words.push_back(static_cast<std::uint32_t>(i));
  }
  for (const auto& t : data.types) words.push_back(table.add(t));
  return wireBytes(table, words, data.devices.size(), data.racks.size(), data.types.size());
}

struct InventoryWireWriter::State {
  // Names and serials are usually a text of their own per device.
  State(std::size_t expected, bool copyTexts) : table(2 * expected + 64, copyTexts) {
    // Room for the devices and, at the most, as many rack and type words
    // again; reserved room is not touched until it is used.
    words.reserve(kWireHeaderWords + expected * (kWireDeviceWords + 4));
    words.resize(kWireHeaderWords, 0);
  }
  TextTable table;
  std::vector<std::uint32_t> words;
  std::size_t devices = 0;
};

InventoryWireWriter::InventoryWireWriter(std::size_t expectedDevices, bool copyTexts)
    : state_(std::make_unique<State>(expectedDevices, copyTexts)) {}
InventoryWireWriter::~InventoryWireWriter() = default;
InventoryWireWriter::InventoryWireWriter(InventoryWireWriter&&) noexcept = default;
InventoryWireWriter& InventoryWireWriter::operator=(InventoryWireWriter&&) noexcept = default;

std::size_t InventoryWireWriter::devices() const { return state_->devices; }

void InventoryWireWriter::add(TextView type, TextView name, TextView rack, int start, int end, TextView description,
                              TextView model, TextView serial, int sourceRow) {
  State& s = *state_;
  addDeviceWords(s.table, s.words, type, name, rack, start, end, description, model, serial, sourceRow);
  ++s.devices;
}

std::vector<std::uint8_t> InventoryWireWriter::finish() {
  State& s = *state_;
  const auto& texts = s.table.texts();
  // Field `f` of device `i`, read through the words as they grow.
  auto field = [&](std::uint32_t i, std::size_t f) { return s.words[kWireHeaderWords + std::size_t{i} * kWireDeviceWords + f]; };
  // Racks and types in order of first use, matched by their text: a text
  // the table wrote twice (see TextTable::add) has two indexes. The indexes
  // spare hashing the texts of every device.
  std::vector<std::int32_t> rackOfText(texts.size(), -1), typeOfText(texts.size(), -1);
  std::unordered_map<TextView, std::uint32_t> rackByName, typeByName;
  std::vector<std::uint32_t> rackFirst, typeFirst;  // a device of each
  std::vector<std::vector<std::uint32_t>> members;
  for (std::uint32_t i = 0; i < s.devices; ++i) {
    std::int32_t& rack = rackOfText[field(i, 2)];
    if (rack < 0) {
      auto [it, fresh] = rackByName.emplace(texts[field(i, 2)], static_cast<std::uint32_t>(rackFirst.size()));
      if (fresh) {
        rackFirst.push_back(i);
        members.emplace_back();
      }
      rack = static_cast<std::int32_t>(it->second);
    }
    members[static_cast<std::size_t>(rack)].push_back(i);
    std::int32_t& type = typeOfText[field(i, 0)];
    if (type < 0) {
      auto [it, fresh] = typeByName.emplace(texts[field(i, 0)], static_cast<std::uint32_t>(typeFirst.size()));
      if (fresh) typeFirst.push_back(i);
      type = static_cast<std::int32_t>(it->second);
    }
  }
  // Each rack's devices from the highest end down, in row order among equals.
  auto endOf = [&](std::uint32_t i) { return static_cast<std::int32_t>(field(i, 4)); };
  for (auto& list : members)
    std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) { return endOf(a) > endOf(b); });
  // The rack names and types as inventoryWire adds them, after every device.
  for (std::size_t k = 0; k < members.size(); ++k) {
    const std::uint32_t name = s.table.add(texts[field(rackFirst[k], 2)]);
    s.words.push_back(name);
    s.words.push_back(static_cast<std::uint32_t>(members[k].size()));
    s.words.insert(s.words.end(), members[k].begin(), members[k].end());
  }
  for (std::uint32_t first : typeFirst) {
    const std::uint32_t type = s.table.add(texts[field(first, 0)]);
    s.words.push_back(type);
  }
  return wireBytes(s.table, s.words, s.devices, members.size(), typeFirst.size());
}

}  // namespace qv
