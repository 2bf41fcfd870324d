/*
 * Streams one worksheet part through the shared XmlWriter. The constructor writes the declaration,
 * the worksheet root and everything the format puts before the cells, then opens sheetData and
 * leaves it open. beginRow and the cell methods append rows and cells at once, rejecting any row
 * or column that does not increase. Merges, notes, hyperlinks, the filter, margins and page setup
 * are only stored until finish. finish closes the last row and sheetData, numbers the
 * relationships, and writes the stored parts in the format's order before closing the root.
 */
#include "xlsx/worksheet_writer.h"

#include <stdexcept>

namespace qv::xlsx {
namespace {

constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

void writeSheetProperties(XmlWriter& xml, const SheetLayout& layout) {
  // With fitToPage unset, sheetPr is left out entirely.
  if (!layout.fitToPage) return;
  xml.open("sheetPr").open("pageSetUpPr").attr("fitToPage", 1).close().close();
}

void writeDimension(XmlWriter& xml, const SheetLayout& layout) {
  if (layout.dimension) xml.open("dimension").attrRaw("ref", rangeAddress(*layout.dimension)).close();
}

void writeFrozenPane(XmlWriter& xml) {
  // ySplit 1 with topLeftCell A2 keeps row 1 fixed while the bottom-left pane scrolls.
  xml.open("pane").attr("ySplit", 1).attr("topLeftCell", "A2").attr("activePane", "bottomLeft").attr("state", "frozen");
  xml.close();
  xml.open("selection").attr("pane", "bottomLeft").close();
}

void writeSheetViews(XmlWriter& xml, const SheetView& view) {
  xml.open("sheetViews").open("sheetView");
  // These attributes must go on sheetView before any child is opened, so the pane is written last.
  if (view.tabSelected) xml.attr("tabSelected", 1);
  if (!view.showGridLines) xml.attr("showGridLines", 0);
  xml.attr("workbookViewId", 0);
  if (view.frozenFirstRow) writeFrozenPane(xml);
  xml.close().close();
}

void writeSheetFormat(XmlWriter& xml, const SheetFormat& f) {
  xml.open("sheetFormatPr");
  if (f.baseColWidth) xml.attr("baseColWidth", *f.baseColWidth);
  if (f.defaultColWidth) xml.attr("defaultColWidth", *f.defaultColWidth);
  // defaultRowHeight is always written; the other settings appear only when set.
  xml.attr("defaultRowHeight", f.defaultRowHeight);
  if (f.customHeight) xml.attr("customHeight", 1);
  xml.close();
}

void writeColumns(XmlWriter& xml, const std::vector<ColumnWidth>& columns) {
  if (columns.empty()) return;
  xml.open("cols");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // c is a copy, so widening its max leaves the input alone. Example: widths {1-1, 10}, {2-2,
    // 10}, {4-4, 10} give one entry 1-2 and one entry 4-4, because 4 is not 2 + 1.
    ColumnWidth c = columns[i];
    // Adjacent columns of equal width and format share one entry.
    while (i + 1 < columns.size() && columns[i + 1].min == c.max + 1 && columns[i + 1].width == c.width &&
           columns[i + 1].style == c.style && columns[i + 1].customWidth == c.customWidth)
      c.max = columns[++i].max;
    xml.open("col").attr("min", c.min).attr("max", c.max).attr("width", c.width);
    // Style 0 is the default and is not written.
    if (c.style) xml.attr("style", c.style);
    if (c.customWidth) xml.attr("customWidth", 1);
    xml.close();
  }
  xml.close();
}

void writeAutoFilter(XmlWriter& xml, const std::optional<Range>& range) {
  if (range) xml.open("autoFilter").attrRaw("ref", rangeAddress(*range)).close();
}

void writeMergeCells(XmlWriter& xml, const std::vector<Range>& merges) {
  if (merges.empty()) return;
  xml.open("mergeCells").attr("count", merges.size());
  for (const Range& r : merges) xml.open("mergeCell").attrRaw("ref", rangeAddress(r)).close();
  xml.close();
}

void writeHyperlinks(XmlWriter& xml, const std::vector<Hyperlink>& links, const std::vector<opc::Relationship>& rels) {
  if (links.empty()) return;
  xml.open("hyperlinks");
  for (std::size_t i = 0; i < links.size(); ++i) {
    // Hyperlink i takes rels[i].id. This relies on finish adding the hyperlink relationships
    // first, in the same order.
    xml.open("hyperlink").attrRaw("ref", rangeAddress(links[i].ref)).attr("r:id", rels[i].id);
    if (links[i].display) xml.attr("display", TextView(*links[i].display));
    xml.close();
  }
  xml.close();
}

void writePageMargins(XmlWriter& xml, const std::optional<PageMargins>& m) {
  if (!m) return;
  xml.open("pageMargins").attr("left", m->left).attr("right", m->right).attr("top", m->top);
  xml.attr("bottom", m->bottom).attr("header", m->header).attr("footer", m->footer).close();
}

void writePageSetup(XmlWriter& xml, const std::optional<PageSetup>& p) {
  if (!p) return;
  xml.open("pageSetup");
  // A paperSize of 0 and Orientation::None write nothing.
  if (p->paperSize) xml.attr("paperSize", p->paperSize);
  if (p->orientation == Orientation::Portrait) xml.attr("orientation", "portrait");
  if (p->orientation == Orientation::Landscape) xml.attr("orientation", "landscape");
  if (p->fitToWidth) xml.attr("fitToWidth", *p->fitToWidth);
  if (p->fitToHeight) xml.attr("fitToHeight", *p->fitToHeight);
  xml.close();
}

void writeLegacyDrawing(XmlWriter& xml, const std::string& relId) {
  xml.open("legacyDrawing").attr("r:id", relId).close();
}

}  // namespace

WorksheetWriter::WorksheetWriter(XmlWriter& xml, SharedStrings& strings, const SheetLayout& layout)
    : xml_(xml), strings_(strings) {
  xml_.declaration();
  xml_.open("worksheet").attr("xmlns", kMainNamespace).attr("xmlns:r", opc::kRelationshipsNamespace);
  writeSheetProperties(xml_, layout);
  writeDimension(xml_, layout);
  writeSheetViews(xml_, layout.view);
  writeSheetFormat(xml_, layout.format);
  writeColumns(xml_, layout.columns);
  xml_.open("sheetData");
  // address_ is cleared and reused for every cell, so one buffer serves the whole sheet.
  address_.reserve(16);
}

void WorksheetWriter::closeRow() {
  // Does nothing when no row is open, so beginRow and finish can both call it.
  if (rowOpen_) xml_.close();
  rowOpen_ = false;
}

void WorksheetWriter::beginRow(std::uint32_t row, std::optional<double> height) {
  // row_ starts at 0, so row 0 is rejected, and each row must exceed the last. Rows are also
  // refused once finish has run.
  if (finished_ || row <= row_ || row > kMaxRows) throw std::logic_error("WorksheetWriter: rows out of order");
  closeRow();
  row_ = row;
  // Resetting col_ to 0 lets the new row start at column 1.
  col_ = 0;
  xml_.open("row").attr("r", row);
  if (height) xml_.attr("ht", *height).attr("customHeight", 1);
  rowOpen_ = true;
}

void WorksheetWriter::beginCell(std::uint32_t col, std::uint32_t style) {
  // Needs an open row. Column 0 fails, as does any column not above the previous cell's column.
  if (!rowOpen_ || col <= col_ || col > kMaxColumns) throw std::logic_error("WorksheetWriter: cells out of order");
  col_ = col;
  address_.clear();
  appendCellAddress(address_, row_, col);
  // The c element stays open; each caller adds its value and closes it.
  xml_.open("c").attrRaw("r", address_);
  if (style) xml_.attr("s", style);
}

void WorksheetWriter::text(std::uint32_t col, TextView value, std::uint32_t style) {
  // The text is added to the shared-string table, and the cell stores only the returned index, as
  // type s.
  sharedText(col, strings_.add(value), style);
}

void WorksheetWriter::sharedText(std::uint32_t col, std::uint32_t index, std::uint32_t style) {
  beginCell(col, style);
  xml_.attrRaw("t", "s").open("v").text(static_cast<std::int64_t>(index)).close().close();
}

void WorksheetWriter::number(std::uint32_t col, double value, std::uint32_t style) {
  beginCell(col, style);
  xml_.open("v").text(value).close().close();
}

void WorksheetWriter::blank(std::uint32_t col, std::uint32_t style) {
  beginCell(col, style);
  // A blank cell is closed without a value and keeps only its style.
  xml_.close();
}

void WorksheetWriter::merge(const Range& r) {
  // Only the corner order is checked; overlaps with other merges are not.
  if (r.first.row > r.last.row || r.first.col > r.last.col) throw std::logic_error("WorksheetWriter: bad merge");
  merges_.push_back(r);
}

void WorksheetWriter::note(Note n) { notes_.push_back(std::move(n)); }
void WorksheetWriter::hyperlink(Hyperlink link) { hyperlinks_.push_back(std::move(link)); }

void WorksheetWriter::finish(const std::optional<NoteParts>& noteParts) {
  // A second call returns without writing anything.
  if (finished_) return;
  // This throws before anything is written and before finished_ is set.
  if (!notes_.empty() && !noteParts) throw std::logic_error("WorksheetWriter: notes without a drawing");
  closeRow();
  xml_.close();  // sheetData
  finished_ = true;

  // Hyperlinks take the first relationship ids, the notes' parts the next.
  for (const Hyperlink& link : hyperlinks_)
    relationships_.push_back({"rId" + std::to_string(relationships_.size() + 1), opc::rel::kHyperlink, link.target, true});
  std::string drawingId;
  if (noteParts) {
    // Ids count on from the hyperlinks. Two hyperlinks give rId1 and rId2, then the drawing rId3
    // and the comments rId4.
    drawingId = "rId" + std::to_string(relationships_.size() + 1);
    relationships_.push_back({drawingId, opc::rel::kVmlDrawing, noteParts->drawingTarget, false});
    relationships_.push_back(
        {"rId" + std::to_string(relationships_.size() + 1), opc::rel::kComments, noteParts->commentsTarget, false});
  }

  writeAutoFilter(xml_, autoFilter_);
  writeMergeCells(xml_, merges_);
  writeHyperlinks(xml_, hyperlinks_, relationships_);
  writePageMargins(xml_, margins_);
  writePageSetup(xml_, pageSetup_);
  // Only the drawing's id is written in the sheet. The comments relationship appears only in
  // relationships().
  if (noteParts) writeLegacyDrawing(xml_, drawingId);
  xml_.close();  // worksheet
  xml_.finish();
}

}  // namespace qv::xlsx
