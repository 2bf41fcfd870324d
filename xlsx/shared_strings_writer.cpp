#include "xlsx/shared_strings_writer.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "xlsx/styles_writer.h"

namespace qv::xlsx {
namespace {

constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

bool needsPreserve(TextView t) {
  if (t.empty()) return false;
  if (isWhiteSpace(t.front()) || isWhiteSpace(t.back())) return true;
  for (char16_t c : t)
    if (c == u'\n' || c == u'\r' || c == u'\t') return true;
  return false;
}

void writeRun(XmlWriter& xml, const TextRun& run) {
  xml.open("r");
  if (run.font) {
    xml.open("rPr");
    writeFontProperties(xml, *run.font, true);
    xml.close();
  }
  writeTextElement(xml, run.text);
  xml.close();
}

void writeItem(XmlWriter& xml, const TextView text, const std::vector<TextRun>& runs) {
  xml.open("si");
  if (runs.empty()) {
    writeTextElement(xml, text);
  } else {
    for (const TextRun& run : runs) writeRun(xml, run);
  }
  xml.close();
}

}  // namespace

void writeTextElement(XmlWriter& xml, TextView text) {
  xml.open("t");
  if (needsPreserve(text)) xml.attr("xml:space", "preserve");
  xml.text(text);
  xml.close();
}

Text fitCellText(TextView text) {
  // The "…" takes the last code unit.
  return text.size() <= kMaxCellTextUnits ? Text(text) : cutWithEllipsis(text, kMaxCellTextUnits - 1);
}

bool fitsCell(TextView text) {
  return text.size() <= kMaxCellTextUnits || xmlSafeText(text).size() <= kMaxCellTextUnits;
}

std::uint32_t SharedStrings::add(TextView text) {
  ++references_;
  Text safe;
  if (!isXmlSafe(text)) {
    safe = xmlSafeText(text);
    text = safe;
  }
  // Callers cut display texts and refuse user data that does not fit;
  // a longer text reaching here is a fault of the program.
  if (text.size() > kMaxCellTextUnits) throw std::length_error("cell text longer than 32,767 code units");
  if ((items_.size() + 1) * 2 > table_.size()) grow();
  const std::size_t mask = table_.size() - 1;
  for (std::size_t slot = std::hash<TextView>{}(text)&mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = table_[slot];
    if (entry == 0) {
      const auto id = static_cast<std::uint32_t>(items_.size());
      items_.push_back(Item{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(text.size()), -1});
      pool_.append(text);
      table_[slot] = id + 1;
      return id;
    }
    const Item& item = items_[entry - 1];
    if (item.rich < 0 && textOf(item) == text) return entry - 1;
  }
}

void SharedStrings::grow() {
  std::vector<std::uint32_t> table(std::max<std::size_t>(1024, table_.size() * 2), 0);
  const std::size_t mask = table.size() - 1;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].rich >= 0) continue;
    std::size_t slot = std::hash<TextView>{}(textOf(items_[i])) & mask;
    while (table[slot] != 0) slot = (slot + 1) & mask;
    table[slot] = static_cast<std::uint32_t>(i + 1);
  }
  table_.swap(table);
}

std::uint32_t SharedStrings::addRich(std::vector<TextRun> runs) {
  ++references_;
  for (TextRun& run : runs) run.text = xmlSafeText(run.text);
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
