// A worksheet part (xl/worksheets/sheetN.xml), written as a stream.
//
// What precedes the cells (sheet properties, view, default sizes, column
// widths) is given when the writer starts; rows then follow in increasing
// order, each with its cells in increasing column order, and go straight to
// the part's sink. What the format puts after the cells (auto-filter, merged
// ranges, hyperlinks, page margins and setup, the notes' drawing) is
// gathered meanwhile and written by finish(), in the order the format
// requires. A merged range is written as given: the caller writes the
// format of its top-left cell into each of its cells and a value into the
// top-left one only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ooxml/xml_writer.h"
#include "opc/relationships.h"
#include "xlsx/cell_format.h"
#include "xlsx/comments_writer.h"
#include "xlsx/shared_strings_writer.h"

namespace qv::xlsx {

struct ColumnWidth {
  std::uint32_t min = 1, max = 1;
  double width = 8.43;      // characters
  std::uint32_t style = 0;  // default format of the whole column
  bool customWidth = true;
};

struct SheetView {
  bool showGridLines = true;
  bool frozenFirstRow = false;  // pane below row 1, lower pane from A2
  bool tabSelected = false;
};

struct SheetFormat {
  std::optional<double> baseColWidth;
  std::optional<double> defaultColWidth;
  double defaultRowHeight = 15;
  bool customHeight = false;
};

struct SheetLayout {
  bool fitToPage = false;
  std::optional<Range> dimension;
  SheetView view;
  SheetFormat format;
  std::vector<ColumnWidth> columns;
};

enum class Orientation : std::uint8_t { None, Portrait, Landscape };

struct PageSetup {
  int paperSize = 0;  // 9 is A4; 0 is not written
  Orientation orientation = Orientation::None;
  std::optional<int> fitToWidth, fitToHeight;
};

struct PageMargins {
  double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75, header = 0.3, footer = 0.3;
};

struct Hyperlink {
  Range ref;
  std::string target;  // an external address
  std::optional<Text> display;
};

class WorksheetWriter {
 public:
  WorksheetWriter(XmlWriter& xml, SharedStrings& strings, const SheetLayout& layout);
  WorksheetWriter(const WorksheetWriter&) = delete;
  WorksheetWriter& operator=(const WorksheetWriter&) = delete;

  void beginRow(std::uint32_t row, std::optional<double> height = std::nullopt);
  void text(std::uint32_t col, TextView value, std::uint32_t style = 0);
  void sharedText(std::uint32_t col, std::uint32_t stringIndex, std::uint32_t style = 0);
  void number(std::uint32_t col, double value, std::uint32_t style = 0);
  void blank(std::uint32_t col, std::uint32_t style);

  void merge(const Range& range);
  void note(Note note);
  void hyperlink(Hyperlink link);
  void autoFilter(const Range& range) { autoFilter_ = range; }
  void pageMargins(const PageMargins& margins) { margins_ = margins; }
  void pageSetup(const PageSetup& setup) { pageSetup_ = setup; }

  // Closes the cells and writes the rest of the sheet. `noteParts` names
  // the parts that hold this sheet's notes, when the package has them.
  struct NoteParts {
    std::string drawingTarget, commentsTarget;  // relative to the sheet
  };
  void finish(const std::optional<NoteParts>& noteParts);

  // After finish(): what the sheet's relationship part must hold.
  const std::vector<opc::Relationship>& relationships() const { return relationships_; }
  std::vector<Note>& notes() { return notes_; }
  std::uint32_t lastRow() const { return row_; }

 private:
  void beginCell(std::uint32_t col, std::uint32_t style);
  void closeRow();

  XmlWriter& xml_;
  SharedStrings& strings_;
  std::uint32_t row_ = 0;  // the open row, 0 before the first
  std::uint32_t col_ = 0;  // the last cell's column in the open row
  bool rowOpen_ = false;
  std::string address_;
  std::vector<Range> merges_;
  std::vector<Note> notes_;
  std::vector<Hyperlink> hyperlinks_;
  std::optional<Range> autoFilter_;
  std::optional<PageMargins> margins_;
  std::optional<PageSetup> pageSetup_;
  std::vector<opc::Relationship> relationships_;
  bool finished_ = false;
};

}  // namespace qv::xlsx
