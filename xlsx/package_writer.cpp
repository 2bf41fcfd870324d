/*
 * Assembles an XLSX ZIP in a fixed order: the constructor writes the content types and package
 * relationships, each beginSheet/endSheet pair streams one planned sheet and then its
 * relationships, comments and VML drawing, and finish writes the workbook, its relationships,
 * theme, styles, shared strings and document properties before closing the archive. Only one XML
 * part is open at a time, held in part_, and its writer feeds the open ZIP entry directly. Sheet i
 * (zero-based) is sheet{i+1}.xml with workbook relationship id rId{i+1}.
 */
#include "xlsx/package_writer.h"

#include <stdexcept>
#include <string>

#include "opc/content_types.h"
#include "opc/relationships.h"
#include "xlsx/comments_writer.h"
#include "xlsx/theme_writer.h"
#include "xlsx/vml_writer.h"

namespace qv::xlsx {
namespace {

std::string sheetPart(std::size_t i) { return "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"; }
std::string sheetRelsPart(std::size_t i) { return "xl/worksheets/_rels/sheet" + std::to_string(i + 1) + ".xml.rels"; }
std::string commentsPart(std::size_t i) { return "xl/comments" + std::to_string(i + 1) + ".xml"; }
std::string drawingPart(std::size_t i) { return "xl/drawings/vmlDrawing" + std::to_string(i + 1) + ".vml"; }

bool anyNotes(const PackagePlan& plan) {
  for (const SheetPlan& s : plan.sheets)
    if (s.notes) return true;
  return false;
}

opc::ContentTypes packageContentTypes(const PackagePlan& plan) {
  opc::ContentTypes t;
  t.defaults.push_back({"rels", opc::content::kRelationships});
  t.defaults.push_back({"xml", opc::content::kXml});
  // The VML default type is declared only when some sheet plans notes, matching the drawing parts
  // endSheet writes for those sheets.
  if (anyNotes(plan)) t.defaults.push_back({"vml", opc::content::kVml});
  t.overrides.push_back({"/xl/workbook.xml", opc::content::kWorkbook});
  for (std::size_t i = 0; i < plan.sheets.size(); ++i) t.overrides.push_back({"/" + sheetPart(i), opc::content::kWorksheet});
  t.overrides.push_back({"/xl/theme/theme1.xml", opc::content::kTheme});
  t.overrides.push_back({"/xl/styles.xml", opc::content::kStyles});
  t.overrides.push_back({"/xl/sharedStrings.xml", opc::content::kSharedStrings});
  // Content types are fixed from the plan before any sheet is written, so each sheet planned with
  // notes gets a comments override, and endSheet writes that comments part whenever the plan says
  // notes, even when the sheet collected none.
  for (std::size_t i = 0; i < plan.sheets.size(); ++i)
    if (plan.sheets[i].notes) t.overrides.push_back({"/" + commentsPart(i), opc::content::kComments});
  t.overrides.push_back({"/docProps/core.xml", opc::content::kCoreProperties});
  t.overrides.push_back({"/docProps/app.xml", opc::content::kExtendedProperties});
  return t;
}

std::vector<opc::Relationship> packageRelationships() {
  return {{"rId1", opc::rel::kOfficeDocument, "xl/workbook.xml", false},
          {"rId2", opc::rel::kCoreProperties, "docProps/core.xml", false},
          {"rId3", opc::rel::kExtendedProperties, "docProps/app.xml", false}};
}

std::vector<opc::Relationship> workbookRelationships(std::size_t sheets) {
  std::vector<opc::Relationship> r;
  for (std::size_t i = 0; i < sheets; ++i)
    r.push_back(
        {"rId" + std::to_string(i + 1), opc::rel::kWorksheet, "worksheets/sheet" + std::to_string(i + 1) + ".xml", false});
  // Sheets take rId1 to rIdN, so the remaining ids follow them: with two sheets the theme is rId3,
  // styles rId4 and shared strings rId5.
  r.push_back({"rId" + std::to_string(sheets + 1), opc::rel::kTheme, "theme/theme1.xml", false});
  r.push_back({"rId" + std::to_string(sheets + 2), opc::rel::kStyles, "styles.xml", false});
  r.push_back({"rId" + std::to_string(sheets + 3), opc::rel::kSharedStrings, "sharedStrings.xml", false});
  return r;
}

}  // namespace

XlsxPackage::XlsxPackage(PackagePlan plan)
    : plan_(std::move(plan)), zip_(plan_.deflateLevel), styles_(plan_.defaultFont) {
  if (plan_.sheets.empty()) throw std::invalid_argument("XlsxPackage: a workbook needs a sheet");
  for (std::size_t i = 0; i < plan_.sheets.size(); ++i)
    workbook_.sheets.push_back({plan_.sheets[i].name, "rId" + std::to_string(i + 1)});
  if (plan_.app.sheetTitles.empty())
    for (const SheetPlan& s : plan_.sheets) plan_.app.sheetTitles.push_back(s.name);

  writePart("[Content_Types].xml", [&](XmlWriter& xml) { opc::writeContentTypes(xml, packageContentTypes(plan_)); });
  writePart("_rels/.rels", [&](XmlWriter& xml) { opc::writeRelationships(xml, packageRelationships()); });
}

XlsxPackage::~XlsxPackage() = default;

XmlWriter& XlsxPackage::beginPart(const std::string& name) {
  zip_.beginEntry(name);
  // Bytes go straight into the current ZIP entry, so no other part may begin until endPart has
  // finished this writer and closed the entry.
  part_ = std::make_unique<XmlWriter>([this](std::string_view piece) { zip_.write(piece); });
  return *part_;
}

void XlsxPackage::endPart() {
  part_->finish();
  xmlBytes_ += part_->bytesWritten();
  part_.reset();
  zip_.endEntry();
}

void XlsxPackage::writePart(const std::string& name, const std::function<void(XmlWriter&)>& body) {
  body(beginPart(name));
  endPart();
}

WorksheetWriter& XlsxPackage::beginSheet(const SheetLayout& layout) {
  // Refuses while a sheet is still open or once every planned sheet has been written.
  if (sheet_ || sheetIndex_ >= plan_.sheets.size()) throw std::logic_error("XlsxPackage: no sheet to begin");
  sheet_ = std::make_unique<WorksheetWriter>(beginPart(sheetPart(sheetIndex_)), strings_, layout);
  return *sheet_;
}

void XlsxPackage::endSheet() {
  if (!sheet_) throw std::logic_error("XlsxPackage: no open sheet");
  const std::size_t i = sheetIndex_;
  std::optional<WorksheetWriter::NoteParts> noteParts;
  if (plan_.sheets[i].notes)
    noteParts = WorksheetWriter::NoteParts{"../drawings/vmlDrawing" + std::to_string(i + 1) + ".vml",
                                           "../comments" + std::to_string(i + 1) + ".xml"};
  // The sheet is given the relative targets of its drawing and comments parts so it can refer to
  // them before its entry is closed.
  sheet_->finish(noteParts);
  endPart();

  // A sheet's relationships are complete only after finish, so its rels part follows the sheet
  // entry, and it is left out when there are none.
  if (!sheet_->relationships().empty())
    writePart(sheetRelsPart(i), [&](XmlWriter& xml) { opc::writeRelationships(xml, sheet_->relationships()); });
  if (noteParts) {
    writePart(commentsPart(i), [&](XmlWriter& xml) { writeComments(xml, plan_.noteAuthor, sheet_->notes()); });
    writePart(drawingPart(i), [&](XmlWriter& xml) { writeNoteDrawing(xml, sheet_->notes()); });
  }
  // The sheet writer is kept until its notes and relationships are written; releasing it and
  // advancing the index makes the next beginSheet take the next planned sheet.
  sheet_.reset();
  ++sheetIndex_;
}

std::vector<std::uint8_t> XlsxPackage::finish() {
  if (sheet_ || sheetIndex_ != plan_.sheets.size()) throw std::logic_error("XlsxPackage: sheets not all written");
  // An empty modification time becomes the current time in W3CDTF form.
  if (plan_.core.modified.empty()) plan_.core.modified = opc::w3cdtf(opc::currentUnixSeconds());

  // These parts come after the sheets because styles, shared strings, the active tab and defined
  // names are gathered while the sheets are written.
  writePart("xl/workbook.xml", [&](XmlWriter& xml) { writeWorkbook(xml, workbook_); });
  writePart("xl/_rels/workbook.xml.rels",
            [&](XmlWriter& xml) { opc::writeRelationships(xml, workbookRelationships(plan_.sheets.size())); });
  writePart("xl/theme/theme1.xml", [&](XmlWriter& xml) { xml.raw(themeXml()); });
  writePart("xl/styles.xml", [&](XmlWriter& xml) { styles_.write(xml); });
  writePart("xl/sharedStrings.xml", [&](XmlWriter& xml) { strings_.write(xml); });
  writePart("docProps/core.xml", [&](XmlWriter& xml) { opc::writeCoreProperties(xml, plan_.core); });
  writePart("docProps/app.xml", [&](XmlWriter& xml) { opc::writeAppProperties(xml, plan_.app); });
  return zip_.finish();
}

}  // namespace qv::xlsx
