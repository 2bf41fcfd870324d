// word/document.xml: for every rack its title, statistics line, table and
// legend, each rack closed by its own section.
#include <unordered_set>

#include "render/word_document.h"
#include "inventory/languages.h"
#include "inventory/names.h"
#include "opc/relationships.h"

namespace qv::docx {
namespace {

void writeTitle(XmlWriter& xml, const DiagramSettings& s) {
  xml.open("w:p");
  writeParagraphProperties(xml, {.after = 70});
  writeRun(xml, translate(u"机房机柜图", s.language), {.color = kTitleColor, .size = 28, .bold = true});
  xml.close();
}

void writeStatistics(XmlWriter& xml, const RackRecord& rack, const DiagramSettings& s) {
  Text line = rack.name;
  line += u"  \u00B7  ";
  line += translate(
      u"{n} 台设备 · {u}U", s.language,
      {{u"n", placeholderNumber(static_cast<double>(rack.devices.size()))}, {u"u", placeholderNumber(s.maxU)}});
  xml.open("w:p");
  writeParagraphProperties(xml, {.after = 100});
  writeRun(xml, line, {.color = kSecondaryColor, .size = 18});
  xml.close();
}

// The rack's distinct type texts, exactly as typed, in the order of the
// device list (top of the rack first).
void writeLegend(XmlWriter& xml, const RackRecord& rack, const std::vector<DeviceRecord>& devices,
                 const DiagramSettings& s) {
  xml.open("w:p");
  writeParagraphProperties(xml, {.before = 120});
  std::unordered_set<TextView> seen;
  for (std::size_t index : rack.devices) {
    const Text& type = devices.at(index).type;
    if (!seen.insert(type).second) continue;
    Text entry = u"\u25A0 ";
    entry += displayType(type, s.language);
    entry += u"    ";
    writeRun(xml, entry, {.color = toDocxColor(colorForType(type, &s.colors)), .size = 16});
  }
  xml.close();
}

}  // namespace

void writeDocument(XmlWriter& xml, const InventoryData& data, const DiagramSettings& s) {
  xml.declaration();
  xml.open("w:document").attr("xmlns:w", kWordmlNs).attr("xmlns:r", opc::kRelationshipsNamespace);
  xml.open("w:body");
  RackRowMarkup rows;
  for (std::size_t k = 0; k < data.racks.size(); ++k) {
    const RackRecord& rack = data.racks[k];
    writeTitle(xml, s);
    if (s.showRackStats) writeStatistics(xml, rack, s);
    buildRackTable(xml, rack, data.devices, s.maxU, &s.colors, s, &rows);
    writeLegend(xml, rack, data.devices, s);
    if (k + 1 < data.racks.size()) {
      // A section ends with the paragraph that holds its properties.
      xml.open("w:p").open("w:pPr");
      writeSectionProperties(xml, k > 0);
      xml.close().close();
    } else {
      writeSectionProperties(xml, k > 0);
    }
  }
  // Without racks the body still needs its section: one empty page.
  if (data.racks.empty()) writeSectionProperties(xml, false);
  xml.close().close();
}

}  // namespace qv::docx
