#include "xlsx/shared_strings_writer.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "xlsx/styles_writer.h"

namespace qv::xlsx {
namespace {

constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

inline bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether the code unit at i is written as its "_xHHHH_" escape: a
// surrogate without its pair, which XML cannot hold but a page's text can.
// The other units XML cannot hold are gone before this is asked.
bool escapedUnit(TextView s, std::size_t i) {
  const char16_t c = s[i];
  if (isHigh(c)) return i + 1 >= s.size() || !isLow(s[i + 1]);
  if (isLow(c)) return i == 0 || !isHigh(s[i - 1]);
  return false;
}

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Whether the underscore at i would be read as the start of an escape: "_x",
// four hexadecimal digits (in either case: the format does not fix one, and
// escaping one more is harmless) and an underscore, the last also when it is the start of an escape written
// for the next code unit. Such an underscore is written as "_x005F_".
bool escapedUnderscore(TextView s, std::size_t i) {
  if (i + 6 >= s.size() || s[i + 1] != u'x') return false;
  for (std::size_t k = 2; k < 6; ++k)
    if (!isHexDigit(s[i + k])) return false;
  return s[i + 6] == u'_' || escapedUnit(s, i + 6);
}

// For a text without dropped units: whether it holds a lone surrogate or
// what could be taken for an escape.
bool needsEscapes(TextView s) {
  return !isXmlSafe(s) || s.find(u"_x") != TextView::npos;
}

void appendEscape(Text& out, char16_t c) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  out += u"_x";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
  out.push_back(u'_');
}

// Units [from, to) of `whole`, escaped; the neighbours outside the range
// decide pairs and underscores as in the joined text a reader decodes.
Text escaped(TextView whole, std::size_t from, std::size_t to) {
  Text out;
  out.reserve(to - from + 16);
  for (std::size_t i = from; i < to; ++i) {
    const char16_t c = whole[i];
    if (c == u'_' ? escapedUnderscore(whole, i) : escapedUnit(whole, i)) appendEscape(out, c);
    else out.push_back(c);
  }
  return out;
}

bool needsPreserve(TextView t) {
  if (t.empty()) return false;
  if (isWhiteSpace(t.front()) || isWhiteSpace(t.back())) return true;
  for (char16_t c : t)
    if (c == u'\n' || c == u'\r' || c == u'\t') return true;
  return false;
}

void writeEscapedText(XmlWriter& xml, TextView text) {
  xml.open("t");
  if (needsPreserve(text)) xml.attr("xml:space", "preserve");
  xml.text(text);
  xml.close();
}

void writeRun(XmlWriter& xml, const TextRun& run, TextView text) {
  xml.open("r");
  if (run.font) {
    xml.open("rPr");
    writeFontProperties(xml, *run.font, true);
    xml.close();
  }
  writeEscapedText(xml, text);
  xml.close();
}

void writeItem(XmlWriter& xml, const TextView text, const std::vector<TextRun>& runs) {
  xml.open("si");
  if (runs.empty()) {
    writeTextElement(xml, text);
  } else {
    // A reader decodes the runs' joined text, so they are escaped as one.
    Text joined;
    for (const TextRun& run : runs) joined += run.text;
    const bool escape = needsEscapes(joined);
    std::size_t from = 0;
    for (const TextRun& run : runs) {
      const std::size_t to = from + run.text.size();
      writeRun(xml, run, escape ? TextView(escaped(joined, from, to)) : TextView(run.text));
      from = to;
    }
  }
  xml.close();
}

}  // namespace

void writeTextElement(XmlWriter& xml, TextView text) {
  // Dropped first, so that an escape is judged in the text as it reads back.
  Text kept;
  if (hasDroppedUnits(text)) {
    kept = withoutDroppedUnits(text);
    text = kept;
  }
  if (!needsEscapes(text)) return writeEscapedText(xml, text);
  writeEscapedText(xml, escaped(text, 0, text.size()));
}

Text fitCellText(TextView text) {
  // The "…" takes the last code unit.
  return text.size() <= kMaxCellTextUnits ? Text(text) : cutWithEllipsis(text, kMaxCellTextUnits - 1);
}

bool fitsCell(TextView text) {
  return text.size() <= kMaxCellTextUnits || withoutDroppedUnits(text).size() <= kMaxCellTextUnits;
}

std::uint32_t SharedStrings::add(TextView text) {
  ++references_;
  Text kept;
  if (hasDroppedUnits(text)) {
    kept = withoutDroppedUnits(text);
    text = kept;
  }
  // Callers cut display texts and refuse user data that does not fit;
  // a longer text reaching here is a fault of the program.
  if (text.size() > kMaxCellTextUnits) throw std::length_error("cell text longer than 32,767 code units");
  if ((items_.size() + 1) * 2 > table_.size()) grow();
  const std::size_t mask = table_.size() - 1;
  const std::uint32_t hash = hashOf(text);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot entry = table_[slot];
    if (entry.item == 0) {
      const auto id = static_cast<std::uint32_t>(items_.size());
      items_.push_back(Item{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(text.size()), -1});
      pool_.append(text);
      table_[slot] = Slot{hash, id + 1};
      return id;
    }
    // The stored hash settles nearly every other text without reading it.
    if (entry.hash != hash) continue;
    const Item& item = items_[entry.item - 1];
    if (item.rich < 0 && textOf(item) == text) return entry.item - 1;
  }
}

std::uint32_t SharedStrings::hashOf(TextView text) {
  const std::size_t h = std::hash<TextView>{}(text);
  return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32));
}

void SharedStrings::grow() {
  std::vector<Slot> table(std::max<std::size_t>(1024, table_.size() * 2));
  const std::size_t mask = table.size() - 1;
  for (const Slot& entry : table_) {
    if (entry.item == 0) continue;
    std::size_t slot = entry.hash & mask;
    while (table[slot].item != 0) slot = (slot + 1) & mask;
    table[slot] = entry;
  }
  table_.swap(table);
}

std::uint32_t SharedStrings::addRich(std::vector<TextRun> runs) {
  ++references_;
  for (TextRun& run : runs)
    if (hasDroppedUnits(run.text)) run.text = withoutDroppedUnits(run.text);
  const auto id = static_cast<std::uint32_t>(items_.size());
  items_.push_back(Item{0, 0, static_cast<std::int32_t>(rich_.size())});
  rich_.push_back(std::move(runs));
  return id;
}

void SharedStrings::write(XmlWriter& xml) const {
  xml.declaration();
  xml.open("sst").attr("xmlns", kMainNamespace);
  xml.attr("count", static_cast<std::int64_t>(references_)).attr("uniqueCount", items_.size());
  static const std::vector<TextRun> kPlain;
  for (const Item& item : items_) writeItem(xml, textOf(item), item.rich < 0 ? kPlain : rich_[item.rich]);
  xml.close();
}

}  // namespace qv::xlsx
