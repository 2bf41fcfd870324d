#include "inventory/model_json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace qv {

Json deviceToJson(const DeviceRecord& d) {
  Json o = Json::object();
  o.set(u"type", Json(d.type));
  o.set(u"name", Json(d.name));
  o.set(u"rack", Json(d.rack));
  o.set(u"start", Json(d.start));
  o.set(u"end", Json(d.end));
  o.set(u"description", Json(d.description));
  o.set(u"model", Json(d.model));
  o.set(u"serial", Json(d.serial));
  o.set(u"sourceRow", Json(d.sourceRow));
  return o;
}

Json inventoryToJson(const InventoryData& data) {
  Json devices = Json::array();
  devices.asArray().reserve(data.devices.size());
  for (const auto& d : data.devices) devices.push(deviceToJson(d));

  Json racks = Json::array();
  racks.asArray().reserve(data.racks.size());
  for (const auto& r : data.racks) {
    Json list = Json::array();
    list.asArray().reserve(r.devices.size());
    for (std::size_t i : r.devices)
      list.push(deviceToJson(data.devices.at(i)));
    Json rack = Json::object();
    rack.set(u"name", Json(r.name));
    rack.set(u"devices", std::move(list));
    racks.push(std::move(rack));
  }

  Json types = Json::array();
  for (const auto& t : data.types) types.push(Json(t));

  Json out = Json::object();
  out.set(u"devices", std::move(devices));
  out.set(u"racks", std::move(racks));
  out.set(u"types", std::move(types));
  return out;
}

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
  std::size_t units() const { return units_; }

 private:
  static constexpr int kMaxProbes = 32;

  std::uint32_t append(TextView s) {
    if (own_) s = keep(s);
    texts_.push_back(s);
    units_ += s.size();
    return static_cast<std::uint32_t>(texts_.size() - 1);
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
  std::size_t held_ = 0;
  std::size_t units_ = 0;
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
// texts.
std::vector<std::uint8_t> wireBytes(const TextTable& table, const std::vector<std::uint32_t>& words, std::size_t devices,
                                    std::size_t racks, std::size_t types) {
  const auto& texts = table.texts();
  bool lone = false;
  for (TextView t : texts) lone = lone || hasLoneSurrogate(t);
  const std::size_t wordBytes = (words.size() + texts.size()) * 4;
  std::vector<std::uint8_t> out(wordBytes + table.units() * 2);
  std::uint32_t header[kWireHeaderWords] = {
      static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(devices),
      static_cast<std::uint32_t>(racks),        static_cast<std::uint32_t>(types),
      static_cast<std::uint32_t>(table.units()), static_cast<std::uint32_t>(wordBytes),
      lone ? kWireLoneSurrogate : 0u};
  std::uint8_t* p = out.data();
  std::memcpy(p, header, sizeof header);
  p += sizeof header;
  std::uint32_t end = 0;
  for (TextView t : texts) {
    end += static_cast<std::uint32_t>(t.size());
    std::memcpy(p, &end, 4);
    p += 4;
  }
  const std::size_t body = (words.size() - kWireHeaderWords) * 4;
  if (body) std::memcpy(p, words.data() + kWireHeaderWords, body);
  p += body;
  for (TextView t : texts) {
    if (t.empty()) continue;
    std::memcpy(p, t.data(), t.size() * 2);
    p += t.size() * 2;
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
  explicit State(std::size_t expected) : table(2 * expected + 64, true) {
    // Room for the devices and, at the most, as many rack and type words
    // again; reserved room is not touched until it is used.
    words.reserve(kWireHeaderWords + expected * (kWireDeviceWords + 4));
    words.resize(kWireHeaderWords, 0);
  }
  TextTable table;
  std::vector<std::uint32_t> words;
  std::size_t devices = 0;
};

InventoryWireWriter::InventoryWireWriter(std::size_t expectedDevices)
    : state_(std::make_unique<State>(expectedDevices)) {}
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

namespace {

[[noreturn]] void malformed(const std::string& where, const char* what) {
  throw std::invalid_argument("inventory: " + where + " " + what);
}

const Json::Array* listField(const Json& record, TextView key, const std::string& where) {
  const Json* v = record.find(key);
  if (v == nullptr || v->isNull()) return nullptr;
  if (!v->isArray()) malformed(where + "." + toUtf8(key), "is not a list");
  return &v->asArray();
}

Text textField(const Json& record, TextView key) {
  const Json* v = record.find(key);
  if (v == nullptr || v->isNull()) return Text();
  return v->isString() ? v->asString() : jsonToText(*v);
}

int integerField(const Json& record, TextView key, const std::string& where) {
  const Json* v = record.find(key);
  // Doubles outside int range would make the conversion undefined.
  if (v == nullptr || !v->isNumber()) malformed(where + "." + toUtf8(key), "is not a number");
  double n = v->asNumber();
  if (!std::isfinite(n) || std::floor(n) != n || n < -2147483648.0 || n > 2147483647.0)
    malformed(where + "." + toUtf8(key), "is not an integer");
  return static_cast<int>(n);
}

DeviceRecord deviceFromJson(const Json& v, const std::string& where) {
  if (!v.isObject()) malformed(where, "is not a device record");
  DeviceRecord d;
  d.type = textField(v, u"type");
  d.name = textField(v, u"name");
  d.rack = textField(v, u"rack");
  d.start = integerField(v, u"start", where);
  d.end = integerField(v, u"end", where);
  d.description = textField(v, u"description");
  d.model = textField(v, u"model");
  d.serial = textField(v, u"serial");
  d.sourceRow = integerField(v, u"sourceRow", where);
  return d;
}

bool sameRecord(const DeviceRecord& a, const DeviceRecord& b) {
  return a.sourceRow == b.sourceRow && a.start == b.start && a.end == b.end && a.type == b.type &&
         a.name == b.name && a.rack == b.rack && a.description == b.description && a.model == b.model &&
         a.serial == b.serial;
}

}  // namespace

InventoryData inventoryFromJson(const Json& value) {
  if (!value.isObject()) malformed("data", "is not a record");
  InventoryData data;

  if (const auto* devices = listField(value, u"devices", "data")) {
    data.devices.reserve(devices->size());
    for (std::size_t i = 0; i < devices->size(); ++i)
      data.devices.push_back(deviceFromJson((*devices)[i], "devices[" + std::to_string(i) + "]"));
  }

  // Rows are unique in a read inventory, so the row finds the one candidate;
  // the full comparison guards against records the page changed.
  const std::size_t listed = data.devices.size();
  std::unordered_multimap<int, std::size_t> byRow;
  byRow.reserve(data.devices.size());
  for (std::size_t i = 0; i < data.devices.size(); ++i) byRow.emplace(data.devices[i].sourceRow, i);

  if (const auto* racks = listField(value, u"racks", "data")) {
    data.racks.reserve(racks->size());
    for (std::size_t r = 0; r < racks->size(); ++r) {
      std::string where = "racks[" + std::to_string(r) + "]";
      const Json& rv = (*racks)[r];
      if (!rv.isObject()) malformed(where, "is not a rack record");
      RackRecord rack;
      rack.name = textField(rv, u"name");
      if (const auto* list = listField(rv, u"devices", where)) {
        rack.devices.reserve(list->size());
        for (std::size_t k = 0; k < list->size(); ++k) {
          const Json& entry = (*list)[k];
          if (entry.isNumber()) {
            double n = entry.asNumber();
            if (!(n >= 0 && n < static_cast<double>(listed)) || std::floor(n) != n)
              malformed(where + ".devices[" + std::to_string(k) + "]", "is no index into devices");
            rack.devices.push_back(static_cast<std::size_t>(n));
            continue;
          }
          DeviceRecord d = deviceFromJson(entry, where + ".devices[" + std::to_string(k) + "]");
          std::size_t index = data.devices.size();
          auto [lo, hi] = byRow.equal_range(d.sourceRow);
          for (auto it = lo; it != hi; ++it)
            if (sameRecord(data.devices[it->second], d)) {
              index = it->second;
              break;
            }
          if (index == data.devices.size()) data.devices.push_back(std::move(d));
          rack.devices.push_back(index);
        }
      }
      data.racks.push_back(std::move(rack));
    }
  }

  if (const auto* types = listField(value, u"types", "data")) {
    data.types.reserve(types->size());
    for (const Json& t : *types) data.types.push_back(t.isString() ? t.asString() : jsonToText(t));
  }
  return data;
}

namespace {

// A cursor over the request text that takes only the pages' own form of an
// inventory; every method answers false where that form ends.
class InventoryText {
 public:
  InventoryText(TextView s, std::size_t pos) : s_(s), i_(pos) {}
  std::size_t pos() const { return i_; }

  bool inventory(InventoryData& out) {
    bool seen[3] = {false, false, false};
    return members([&](TextView key) {
      if (key == u"devices") return once(seen[0]) && list([&] { return device(out.devices); });
      if (key == u"racks") return once(seen[1]) && list([&] { return rack(out.racks); });
      if (key == u"types") return once(seen[2]) && list([&] { return string(out.types.emplace_back()); });
      return false;
    }) && indexesInRange(out);
  }

 private:
  static bool once(bool& seen) { return !seen && (seen = true); }

  void skip() {
    while (i_ < s_.size() && (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\n' || s_[i_] == u'\r')) ++i_;
  }
  bool take(char16_t c) {
    skip();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }

  // {"key": value, ...}, each value read by `member`.
  template <class F>
  bool members(F&& member) {
    if (!take(u'{')) return false;
    if (take(u'}')) return true;
    Text key;
    do {
      key.clear();
      skip();
      if (!string(key) || !take(u':')) return false;
      skip();
      if (!member(TextView(key))) return false;
    } while (take(u','));
    return take(u'}');
  }

  template <class F>
  bool list(F&& element) {
    if (!take(u'[')) return false;
    if (take(u']')) return true;
    do {
      skip();
      if (!element()) return false;
    } while (take(u','));
    return take(u']');
  }

  // The string at the cursor, with the JSON reader's own escapes.
  bool string(Text& out) { return readJsonString(s_, i_, out); }

  // An integer written plainly, at most nine digits: exactly what the JSON
  // reader's number would give, within int.
  template <class Int>
  bool integer(Int& out) {
    bool negative = i_ < s_.size() && s_[i_] == u'-';
    std::size_t b = i_ + (negative ? 1 : 0), e = b;
    while (e < s_.size() && s_[e] >= u'0' && s_[e] <= u'9') ++e;
    if (e == b || e - b > 9 || (s_[b] == u'0' && e - b > 1)) return false;
    if (e < s_.size() && (s_[e] == u'.' || s_[e] == u'e' || s_[e] == u'E')) return false;
    long long v = 0;
    for (std::size_t k = b; k < e; ++k) v = v * 10 + (s_[k] - u'0');
    if (negative && std::is_unsigned_v<Int>) return false;
    out = static_cast<Int>(negative ? -v : v);
    i_ = e;
    return true;
  }

  bool device(std::vector<DeviceRecord>& devices) {
    DeviceRecord& d = devices.emplace_back();
    unsigned seen = 0;
    auto field = [&](unsigned bit) { return !(seen & bit) && (seen |= bit); };
    return members([&](TextView key) {
             if (key == u"type") return field(1) && string(d.type);
             if (key == u"name") return field(2) && string(d.name);
             if (key == u"rack") return field(4) && string(d.rack);
             if (key == u"start") return field(8) && integer(d.start);
             if (key == u"end") return field(16) && integer(d.end);
             if (key == u"description") return field(32) && string(d.description);
             if (key == u"model") return field(64) && string(d.model);
             if (key == u"serial") return field(128) && string(d.serial);
             if (key == u"sourceRow") return field(256) && integer(d.sourceRow);
             return false;
           }) &&
           (seen & (8 | 16 | 256)) == (8 | 16 | 256);
  }

  bool rack(std::vector<RackRecord>& racks) {
    RackRecord& r = racks.emplace_back();
    bool seen[2] = {false, false};
    return members([&](TextView key) {
      if (key == u"name") return once(seen[0]) && string(r.name);
      if (key == u"devices") return once(seen[1]) && list([&] { return integer(r.devices.emplace_back()); });
      return false;
    });
  }

  static bool indexesInRange(const InventoryData& data) {
    for (const RackRecord& r : data.racks)
      for (std::size_t i : r.devices)
        if (i >= data.devices.size()) return false;
    return true;
  }

  TextView s_;
  std::size_t i_;
};

}  // namespace

std::optional<InventoryData> readInventoryText(TextView text, std::size_t& pos) {
  InventoryText reader(text, pos);
  InventoryData data;
  if (!reader.inventory(data)) return std::nullopt;
  pos = reader.pos();
  return data;
}

}  // namespace qv
