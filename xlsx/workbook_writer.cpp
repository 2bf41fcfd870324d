/*
 * Writes the workbook part as XML: the declaration, then the workbook root with the main and
 * relationships namespaces, holding book views, sheets and defined names in that order. Each
 * helper opens and closes its own elements on the shared XmlWriter, leaving it where it found it.
 * printAreaReference builds the text that a print-area defined name carries.
 */
#include "xlsx/workbook_writer.h"

#include "opc/relationships.h"

namespace qv::xlsx {
namespace {

constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

void writeBookViews(XmlWriter& xml, std::size_t activeTab) {
  xml.open("bookViews").open("workbookView");
  // A zero tab writes no attribute.
  if (activeTab) xml.attr("activeTab", activeTab);
  xml.close().close();
}

void writeSheets(XmlWriter& xml, const std::vector<WorkbookSheet>& sheets) {
  xml.open("sheets");
  for (std::size_t i = 0; i < sheets.size(); ++i)
    xml.open("sheet")
        .attr("name", TextView(sheets[i].name))
        .attr("sheetId", i + 1)
        .attr("r:id", sheets[i].relId)
        .close();
  xml.close();
}

void writeDefinedNames(XmlWriter& xml, const std::vector<DefinedName>& names) {
  // With no names, the definedNames element is left out entirely.
  if (names.empty()) return;
  xml.open("definedNames");
  for (const DefinedName& n : names) {
    xml.open("definedName").attr("name", n.name);
    if (n.localSheetId >= 0) xml.attr("localSheetId", n.localSheetId);
    xml.text(n.value).close();
  }
  xml.close();
}

}  // namespace

Text printAreaReference(TextView sheetName, const Range& range) {
  Text out = u"'";
  for (char16_t c : sheetName) {
    out.push_back(c);
    // Inside the quotes, an apostrophe is doubled, so Bob's becomes 'Bob''s'.
    if (c == u'\'') out.push_back(u'\'');
  }
  out += u"'!$";
  out += asciiText(columnName(range.first.col) + std::to_string(range.first.row));
  out += u":$";
  out += asciiText(columnName(range.last.col) + std::to_string(range.last.row));
  return out;
}

void writeWorkbook(XmlWriter& xml, const WorkbookPart& workbook) {
  xml.declaration();
  xml.open("workbook").attr("xmlns", kMainNamespace).attr("xmlns:r", opc::kRelationshipsNamespace);
  writeBookViews(xml, workbook.activeTab);
  writeSheets(xml, workbook.sheets);
  writeDefinedNames(xml, workbook.definedNames);
  xml.close();
}

}  // namespace qv::xlsx
