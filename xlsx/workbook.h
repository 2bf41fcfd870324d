// The SpreadsheetML workbook as the inventory readers see it: worksheets in
// tab order, rows, present cells and their values.
//
// A worksheet is read once into a compact, immutable model. Cells are kept
// sorted by row and column; merged ranges are kept as ranges (a range may
// cover millions of cells) and answered through an index, so a covered cell
// reads as its range's top-left cell without ever being stored.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "ooxml/limits.h"
#include "xlsx/text_store.h"

namespace qv {

inline constexpr std::uint32_t kMaxSheetRows = 1'048'576;
inline constexpr std::uint32_t kMaxSheetColumns = 16'384;

enum class ValueKind : std::uint8_t {
  None,
  Text,
  RichText,  // the runs' texts; `text` holds them joined
  Number,
  Boolean,  // number 0 or 1
  Date,     // a number under a date format (or an ISO date cell); `number` is its serial
  Error,    // `text` holds the code, such as "#N/A"
};

// One runs list of a rich text: run i spans [ends[i-1], ends[i]) of the joined text.
struct RichText {
  Text joined;
  std::vector<std::uint32_t> ends;
};

// A cell's value. For a formula cell the kind is that of its cached result
// (None: a formula without result); for a hyperlinked cell it is the display
// value (a formula cell's result). Texts point into the workbook, so a value
// lives as long as the worksheet it came from.
struct CellValue {
  ValueKind kind = ValueKind::None;
  bool formula = false;
  bool hyperlink = false;
  double number = 0;
  TextView text;
  const RichText* rich = nullptr;

  // A cell that holds a value of any kind, a formula or an external hyperlink.
  bool present() const { return kind != ValueKind::None || formula || hyperlink; }
  // The runs' texts of a rich text, in order.
  std::vector<TextView> runs() const;
};

struct CellRange {
  std::uint32_t top = 0, left = 0, bottom = 0, right = 0;  // 1-based, inclusive
};

// "B7" → row 7, column 2; "AA10:AB12" → a range. False for anything else
// (also beyond the sheet's bounds).
bool parseCellReference(std::string_view ref, std::uint32_t& row, std::uint32_t& col);
bool parseRangeReference(std::string_view ref, CellRange& range);

// A run of present cells of one row that share one value: a stored cell
// (first == last), or the covered cells of a merged range in that row.
struct RowSegment {
  std::uint32_t first = 0, last = 0;
  CellValue value;
};

class SharedStrings;

// Shared-string item numbers that cells name, below a bound (what the table
// can hold), as bits: gathered in one pass over the cells, listed in order
// and each one's place among them found without a sort or a search.
class SharedItemSet {
 public:
  explicit SharedItemSet(std::uint64_t bound) : bound_(bound) {}
  // A number at or beyond the bound names no item and is left out.
  void add(std::uint32_t item) {
    if (item >= bound_) return;
    if (item / 64 >= bits_.size()) bits_.resize(item / 64 + 1);
    bits_[item / 64] |= std::uint64_t{1} << (item % 64);
  }
  // After the last add: the items in ascending order.
  std::vector<std::uint32_t> finish();
  // After finish: the item's place among them, or UINT32_MAX.
  std::uint32_t place(std::uint32_t item) const;

 private:
  std::uint64_t bound_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> before_;  // items in the words before each word
};

class Worksheet {
 public:
  enum class State : std::uint8_t { Visible, Hidden, VeryHidden };

  const Text& name() const { return name_; }
  State state() const { return state_; }

  // The highest row number that exists: row elements (with or without
  // cells) and every row that a merged range covers. 0 for an empty sheet.
  std::uint32_t rowCount() const { return rowCount_; }

  // The value at a cell; a cell that a merged range covers reads as the
  // range's top-left cell. Outside the sheet or absent: no value.
  CellValue cell(std::uint32_t row, std::uint32_t col) const;

  // The row's present cells in column order, as segments: stored cells with
  // a value, and the covered cells of merged ranges (never their top-left).
  void rowSegments(std::uint32_t row, std::vector<RowSegment>& out) const;

  struct PresentCell {
    std::uint32_t col;
    CellValue value;
  };
  // The same, one entry per cell.
  std::vector<PresentCell> presentCells(std::uint32_t row) const;

  // The column of the row's last cell that is present or carries a cell
  // format other than the workbook's first one; 0 when there is none.
  std::uint32_t cellCount(std::uint32_t row) const;

  const std::vector<CellRange>& merges() const { return merges_; }
  std::size_t storedCellCount() const { return cells_.size(); }

 private:
  friend class WorksheetBuilder;

  struct StoredCell {
    std::uint32_t row;
    std::uint16_t col;
    ValueKind kind;
    std::uint8_t flags;
    union {
      double number;
      struct {
        std::uint32_t offset;  // own texts: TextStore::Ref::where; shared: the item index
        std::uint32_t length;
      } ref;
    };
  };
  enum Flags : std::uint8_t {
    kFormula = 1,
    kHyperlink = 2,
    kShared = 4,     // the text is a shared-string item
    kOwnRich = 8,    // the rich text is rich_[ref.offset]
    kFormatted = 16  // carries a cell format other than the first
  };
  struct RowEntry {
    std::uint32_t row;
    std::uint32_t begin;  // into cells_
  };

  CellValue valueOf(const StoredCell& c) const;
  const StoredCell* find(std::uint32_t row, std::uint32_t col) const;
  std::span<const StoredCell> rowCells(std::uint32_t row) const;
  // Indexes into merges_ of the ranges covering the row, by left column.
  void mergesInRow(std::uint32_t row, std::vector<std::uint32_t>& out) const;

  Text name_;
  State state_ = State::Visible;
  std::uint32_t rowCount_ = 0;
  std::vector<StoredCell> cells_;
  std::vector<RowEntry> rows_;  // rows that hold cells, ascending
  TextStore texts_;
  std::vector<RichText> rich_;
  std::shared_ptr<const SharedStrings> shared_;
  // Merged ranges sorted by top row, with a max-bottom tree over them.
  std::vector<CellRange> merges_;
  std::vector<std::uint32_t> mergeTree_;
};

// The shared-string table of a workbook.
class SharedStrings {
 public:
  std::size_t size() const { return items_.size(); }
  // Room for this many items taken at once, so the list is not copied as it grows.
  void reserve(std::size_t items);
  // Plain items are texts; rich items have a runs list.
  void add(TextView text);
  void addRich(RichText rich);
  CellValue value(std::uint32_t index) const;

 private:
  struct Item {
    TextStore::Ref text;
    std::int32_t rich;  // index into rich_, or -1
  };
  TextStore texts_;
  std::vector<Item> items_;
  std::vector<RichText> rich_;
};

// Builds a worksheet cell by cell: the worksheet reader uses it for the
// XML, tests and in-memory sheets (an edited table, a page's sheet record)
// use it directly. Cells may come in any order; a cell set twice keeps its
// last value.
class WorksheetBuilder {
 public:
  explicit WorksheetBuilder(Text name = Text(), std::shared_ptr<const SharedStrings> shared = nullptr);

  // Refuses (limit) to finish a sheet of more stored cells than this.
  void setCellLimit(std::uint64_t maxCells) { maxCells_ = maxCells; }
  std::size_t storedCells() const { return sheet_.cells_.size(); }
  // Room for this many cells taken at once, so the list is not copied as it grows.
  void reserveCells(std::size_t cells) { sheet_.cells_.reserve(cells); }

  void setState(Worksheet::State state) { sheet_.state_ = state; }
  // A row element exists (rows count toward the row count with or without cells).
  void addRow(std::uint32_t row);

  void setText(std::uint32_t row, std::uint32_t col, TextView text, bool formula = false);
  void setRichText(std::uint32_t row, std::uint32_t col, RichText rich, bool formula = false);
  void setSharedString(std::uint32_t row, std::uint32_t col, std::uint32_t index, bool formula = false);
  void setNumber(std::uint32_t row, std::uint32_t col, double v, bool formula = false);
  void setDate(std::uint32_t row, std::uint32_t col, double serial, bool formula = false);
  void setBoolean(std::uint32_t row, std::uint32_t col, bool v, bool formula = false);
  void setError(std::uint32_t row, std::uint32_t col, TextView code, bool formula = false);
  // A formula cell without a cached result.
  void setFormulaWithoutResult(std::uint32_t row, std::uint32_t col);
  // A cell element with nothing but a format other than the first.
  void setFormatted(std::uint32_t row, std::uint32_t col);
  // The cell carries an external hyperlink.
  void setHyperlink(std::uint32_t row, std::uint32_t col);
  void addMerge(const CellRange& range);

  // The shared-string items that cells set from now on name, added to
  // `used` as they are set (it must live until the last of them).
  void collectSharedItems(SharedItemSet* used) { used_ = used; }
  // The table holds only the items of `kept` (finished, and living until
  // build), in their order: build makes each cell's item number its place
  // there. A number not kept no longer names an item.
  void keepSharedItems(const SharedItemSet& kept, std::shared_ptr<const SharedStrings> shared);

  // Finishes the sheet. Fails (damaged) when two merged ranges overlap or a
  // shared-string index has no item.
  ReadFailure build(Worksheet& out);

 private:
  Worksheet::StoredCell& put(std::uint32_t row, std::uint32_t col, ValueKind kind, std::uint8_t flags);

  // What build's pass over the cells found.
  struct CellScan {
    bool ordered = true;      // in reading order, no cell twice
    bool badShared = false;   // a shared item number names no item
    std::size_t rows = 0;     // rows with cells, when ordered
  };
  // The pass over cells [from, to), in batches of calls of their own.
  static void scanCells(std::span<Worksheet::StoredCell> cells, std::size_t from, std::size_t to,
                        const SharedItemSet* kept, std::size_t items, CellScan& scan);
  static void indexRows(std::span<const Worksheet::StoredCell> cells, std::size_t from, std::size_t to,
                        std::vector<Worksheet::RowEntry>& rows);

  Worksheet sheet_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hyperlinks_;  // (row, col)
  std::uint64_t maxCells_ = UINT64_MAX;
  SharedItemSet* used_ = nullptr;
  const SharedItemSet* kept_ = nullptr;
};

// What a limit of ours met while reading a worksheet says of that sheet in
// a user's terms: it reaches below the rows that are kept, or it holds more
// cells or merged ranges in them than a sheet of 64 columns can (so some
// row of it is wider than that).
enum class SheetExcess : std::uint8_t { None, Rows, Columns };

class Workbook {
 public:
  // Worksheets in the workbook's tab order, hidden ones included; chart
  // sheets and sheet entries without a worksheet part are left out. When
  // the workbook was loaded for one sheet, only that one.
  const std::vector<Worksheet>& worksheets() const { return sheets_; }
  std::vector<Worksheet>& worksheets() { return sheets_; }

  // After a failed load: what the limit met in a worksheet says of it.
  SheetExcess excess() const { return excess_; }
  void setExcess(SheetExcess excess) { excess_ = excess; }

 private:
  std::vector<Worksheet> sheets_;
  SheetExcess excess_ = SheetExcess::None;
};

// Bounds set from what an inventory can hold: 10,000 device rows under a
// header, at most 64 columns (what the editor takes). They bound the sheets
// that are read; a sheet that is not read costs nothing.
struct WorkbookLimits {
  ZipLimits zip;
  XmlLimits xml;
  // Cells below this row are counted in the row count but not kept: no
  // reader looks at them (inventories end at row 10,001, longer sheets are
  // refused by their row count).
  std::uint32_t lastStoredRow = 10'001;
  // Cells kept, in all worksheets read together: two full 10,001 × 64 sheets.
  std::uint64_t maxCells = 2ull * 10'001 * 64;
  // Cell elements read, kept or not (empty and formatting-only ones cost
  // time too): four full sheets.
  std::uint64_t maxCellElements = 4ull * 10'001 * 64;
  // Merged ranges of one sheet: 32 per row fill a 64-column sheet.
  std::uint32_t maxMerges = 10'001 * 32;
  // Cell formats and number formats (Excel itself stops at 64,000 formats).
  std::uint32_t maxCellFormats = 65'536;
  // Code units of text kept in all (2 bytes each), which also bounds any one
  // cell's text: 0 means 4 per byte of the file plus 8 Mi, so memory stays
  // within 8 times the file + 16 MiB.
  std::uint64_t maxTextUnits = 0;
};

// Which worksheet a reader needs, chosen by the names of the worksheets (in
// tab order) before any of them is read: its place among them, or
// kNoWorksheet for none.
using SheetChoice = std::size_t (*)(std::span<const Text> names);
inline constexpr std::size_t kNoWorksheet = SIZE_MAX;

// Loads a workbook from the bytes of an .xlsx package: every worksheet, or
// only the one that `choose` picks (the others are never parsed, and only
// the shared strings that it uses are kept). Any failure (no ZIP, damage,
// encryption, XML that is not well-formed, overlapping merged ranges, a
// limit) is a value; `out` is then unspecified but for its excess(). A
// package without workbook parts loads as a workbook without worksheets.
ReadFailure loadWorkbook(std::span<const std::uint8_t> bytes, Workbook& out, const WorkbookLimits& limits = {},
                         SheetChoice choose = nullptr);

}  // namespace qv
