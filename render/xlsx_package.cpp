/*
 * Streams an .xlsx package into a ZIP writer, one part at a time. The constructor writes the
 * content types and package relationships at once. The caller then begins and ends each planned
 * sheet in plan order, and each sheet part is followed by its own relationships, comments and VML
 * drawing parts. finish then writes the workbook, its relationships, theme, styles, shared strings
 * and properties and returns the file bytes. The shared strings and styles are filled while the
 * sheets are written, so they come last, and only one XmlWriter (part_) is ever open.
 */
#include "render/xlsx_package.h"

#include <stdexcept>
#include <string>

#include "render/xlsx_comments.h"
#include "render/xlsx_content_types.h"
#include "render/xlsx_relationships.h"
#include "render/xlsx_theme.h"
#include "render/xlsx_vml.h"

namespace qv::xlsx {
namespace {

// Part names count from 1: sheet index 0 gives xl/worksheets/sheet1.xml and xl/comments1.xml, the
// same numbers endSheet uses in its relative note paths.
std::string sheetPart(std::size_t i) { return "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"; }
std::string sheetRelsPart(std::size_t i) { return "xl/worksheets/_rels/sheet" + std::to_string(i + 1) + ".xml.rels"; }
std::string commentsPart(std::size_t i) { return "xl/comments" + std::to_string(i + 1) + ".xml"; }
std::string drawingPart(std::size_t i) { return "xl/drawings/vmlDrawing" + std::to_string(i + 1) + ".vml"; }

// Decides whether the package needs the vml extension default at all.
bool anyNotes(const PackagePlan& plan) {
  for (const SheetPlan& s : plan.sheets)
    if (s.notes) return true;
  return false;
}

// The comments overrides keep the sheet's own index, so if only the third sheet has notes, only
// /xl/comments3.xml is listed.
ContentTypes packageContentTypes(const PackagePlan& plan) {
  ContentTypes t;
  t.defaults.push_back({"rels", content::relationships});
  t.defaults.push_back({"xml", content::xml});
  if (anyNotes(plan)) t.defaults.push_back({"vml", content::vml});
  t.overrides.push_back({"/xl/workbook.xml", content::workbook});
  for (std::size_t i = 0; i < plan.sheets.size(); ++i) t.overrides.push_back({"/" + sheetPart(i), content::worksheet});
  t.overrides.push_back({"/xl/theme/theme1.xml", content::theme});
  t.overrides.push_back({"/xl/styles.xml", content::styles});
  t.overrides.push_back({"/xl/sharedStrings.xml", content::sharedStrings});
  for (std::size_t i = 0; i < plan.sheets.size(); ++i)
    if (plan.sheets[i].notes) t.overrides.push_back({"/" + commentsPart(i), content::comments});
  t.overrides.push_back({"/docProps/core.xml", content::coreProperties});
  t.overrides.push_back({"/docProps/app.xml", content::extendedProperties});
  return t;
}

// Package-level ids, separate from the workbook's own rId numbering.
std::vector<Relationship> packageRelationships() {
  return {{"rId1", rel::officeDocument, "xl/workbook.xml", false},
          {"rId2", rel::coreProperties, "docProps/core.xml", false},
          {"rId3", rel::extendedProperties, "docProps/app.xml", false}};
}

// Sheets take rId1…rIdN, matching the ids the constructor gives workbook_.sheets; the rest follow,
// e.g. 2 sheets give theme rId3, styles rId4, sharedStrings rId5.
std::vector<Relationship> workbookRelationships(std::size_t sheets) {
  std::vector<Relationship> r;
  for (std::size_t i = 0; i < sheets; ++i)
    r.push_back(
        {"rId" + std::to_string(i + 1), rel::worksheet, "worksheets/sheet" + std::to_string(i + 1) + ".xml", false});
  r.push_back({"rId" + std::to_string(sheets + 1), rel::theme, "theme/theme1.xml", false});
  r.push_back({"rId" + std::to_string(sheets + 2), rel::styles, "styles.xml", false});
  r.push_back({"rId" + std::to_string(sheets + 3), rel::sharedStrings, "sharedStrings.xml", false});
  return r;
}

}  // namespace

// zip_ and styles_ read plan_ rather than the moved-from plan, which holds only if plan_ is
// declared before them.
XlsxPackage::XlsxPackage(PackagePlan plan)
    : plan_(std::move(plan)), zip_(plan_.deflateLevel), styles_(plan_.defaultFont) {
  if (plan_.sheets.empty()) throw std::invalid_argument("XlsxPackage: a workbook needs a sheet");
  for (std::size_t i = 0; i < plan_.sheets.size(); ++i)
    workbook_.sheets.push_back({plan_.sheets[i].name, "rId" + std::to_string(i + 1)});
  // Without given titles, the app properties list the sheet names.
  if (plan_.app.sheetTitles.empty())
    for (const SheetPlan& s : plan_.sheets) plan_.app.sheetTitles.push_back(s.name);

  // Both parts depend only on the plan, so they can lead the archive before any sheet is written.
  writePart("[Content_Types].xml", [&](XmlWriter& xml) { writeContentTypes(xml, packageContentTypes(plan_)); });
  writePart("_rels/.rels", [&](XmlWriter& xml) { writeRelationships(xml, packageRelationships()); });
}

XlsxPackage::~XlsxPackage() = default;

// The writer sends each piece straight into the open ZIP entry, so part_ must not outlive the
// entry.
XmlWriter& XlsxPackage::beginPart(const std::string& name) {
  zip_.beginEntry(name);
  part_ = std::make_unique<XmlWriter>([this](std::string_view piece) { zip_.write(piece); });
  return *part_;
}

// The byte count is read before reset, while the writer still exists, and the entry is closed only
// after the writer has flushed its last bytes.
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

// Throws when a sheet is still open or every planned sheet has already been begun; sheets must go
// in plan order.
WorksheetWriter& XlsxPackage::beginSheet(const SheetLayout& layout) {
  if (sheet_ || sheetIndex_ >= plan_.sheets.size()) throw std::logic_error("XlsxPackage: no sheet to begin");
  sheet_ = std::make_unique<WorksheetWriter>(beginPart(sheetPart(sheetIndex_)), strings_, layout);
  return *sheet_;
}

// The sheet part is closed before its related parts are written, since the ZIP writer holds one
// entry at a time; sheet_ stays alive until then because they read its notes and relationships.
void XlsxPackage::endSheet() {
  if (!sheet_) throw std::logic_error("XlsxPackage: no open sheet");
  const std::size_t i = sheetIndex_;
  std::optional<WorksheetWriter::NoteParts> noteParts;
  if (plan_.sheets[i].notes)
    noteParts = WorksheetWriter::NoteParts{"../drawings/vmlDrawing" + std::to_string(i + 1) + ".vml",
                                           "../comments" + std::to_string(i + 1) + ".xml"};
  sheet_->finish(noteParts);
  endPart();

  // A sheet without relationships gets no .rels part.
  if (!sheet_->relationships().empty())
    writePart(sheetRelsPart(i), [&](XmlWriter& xml) { writeRelationships(xml, sheet_->relationships()); });
  if (noteParts) {
    writePart(commentsPart(i), [&](XmlWriter& xml) { writeComments(xml, plan_.noteAuthor, sheet_->notes()); });
    writePart(drawingPart(i), [&](XmlWriter& xml) { writeNoteDrawing(xml, sheet_->notes()); });
  }
  sheet_.reset();
  ++sheetIndex_;
}

// Throws unless every planned sheet was begun and ended; a missing modified time defaults to the
// current moment, in seconds.
std::vector<std::uint8_t> XlsxPackage::finish() {
  if (sheet_ || sheetIndex_ != plan_.sheets.size()) throw std::logic_error("XlsxPackage: sheets not all written");
  if (plan_.core.modified.empty()) plan_.core.modified = w3cdtf(currentUnixSeconds());

  writePart("xl/workbook.xml", [&](XmlWriter& xml) { writeWorkbook(xml, workbook_); });
  writePart("xl/_rels/workbook.xml.rels",
            [&](XmlWriter& xml) { writeRelationships(xml, workbookRelationships(plan_.sheets.size())); });
  writePart("xl/theme/theme1.xml", [&](XmlWriter& xml) { xml.raw(themeXml()); });
  writePart("xl/styles.xml", [&](XmlWriter& xml) { styles_.write(xml); });
  // Written after all sheets, which filled strings_ as they went.
  writePart("xl/sharedStrings.xml", [&](XmlWriter& xml) { strings_.write(xml); });
  writePart("docProps/core.xml", [&](XmlWriter& xml) { writeCoreProperties(xml, plan_.core); });
  writePart("docProps/app.xml", [&](XmlWriter& xml) { writeAppProperties(xml, plan_.app); });
  return zip_.finish();
}

}  // namespace qv::xlsx
