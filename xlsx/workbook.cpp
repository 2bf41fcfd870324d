// The worksheet model: stored cells, merged ranges and their index.
#include "xlsx/workbook.h"

#include <algorithm>
#include <bit>
#include <map>
#include <queue>

#include "foundation/separate_call.h"

namespace qv {

// ends holds cumulative end offsets into joined, so each run is the span from the previous end.
// Example: joined "abcde" with ends {2, 5} gives "ab" and "cde". A value that is not rich text, or
// has no runs list, gives an empty list.
std::vector<TextView> CellValue::runs() const {
  std::vector<TextView> out;
  if (kind != ValueKind::RichText || rich == nullptr) return out;
  std::uint32_t from = 0;
  for (std::uint32_t end : rich->ends) {
    out.push_back(TextView(rich->joined).substr(from, end - from));
    from = end;
  }
  return out;
}

// ---- cell references ------------------------------------------------------

namespace {

// Accepts an optional $ before the letters and before the digits, and lowercase letters. The whole
// text must be consumed, because any character after the digits that is not a digit fails. row and
// col are written only on success.
bool parseRefPart(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
  std::size_t i = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  std::uint32_t c = 0;
  std::size_t letters = 0;
  while (i < ref.size()) {
    char ch = ref[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') break;
    if (++letters > 3) return false;
    // Letters count in base 26 with A = 1. Example: "AA" is 1 × 26 + 1 = 27, and "XFD" is 24 × 676
    // + 6 × 26 + 4 = 16384, the last column allowed.
    c = c * 26 + static_cast<std::uint32_t>(ch - 'A' + 1);
    ++i;
  }
  if (letters == 0 || c > kMaxSheetColumns) return false;
  if (i < ref.size() && ref[i] == '$') ++i;
  std::uint32_t r = 0;
  std::size_t digits = 0;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    // Capping the digits at 7 keeps r far below the uint32 range, so the bound check that follows
    // sees the true number.
    if (++digits > 7) return false;
    r = r * 10 + static_cast<std::uint32_t>(ref[i] - '0');
  }
  if (digits == 0 || r == 0 || r > kMaxSheetRows) return false;
  row = r;
  col = c;
  return true;
}

}  // namespace

bool parseCellReference(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
  return parseRefPart(ref, row, col);
}

bool parseRangeReference(std::string_view ref, CellRange& range) {
  std::size_t colon = ref.find(':');
  std::uint32_t r1, c1, r2, c2;
  if (colon == std::string_view::npos) {
    if (!parseRefPart(ref, r1, c1)) return false;
    r2 = r1;
    c2 = c1;
  } else if (!parseRefPart(ref.substr(0, colon), r1, c1) || !parseRefPart(ref.substr(colon + 1), r2, c2)) {
    return false;
  }
  // A single cell reads as a 1×1 range. The corners are put in order, so "B3:A1" gives top 1, left
  // 1, bottom 3, right 2. range is untouched on failure.
  range = CellRange{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  return true;
}

// ---- shared strings -------------------------------------------------------

void SharedStrings::reserve(std::size_t items) { items_.reserve(items); }

void SharedStrings::add(TextView text) {
  // rich = -1 marks a plain item; its text goes into the chunked store.
  items_.push_back(Item{texts_.add(text), -1});
}

void SharedStrings::addRich(RichText rich) {
  // The index is taken before the push, so it is the new entry's place in rich_. The text ref
  // stays empty because value reads rich items from rich_.
  items_.push_back(Item{TextStore::Ref{}, static_cast<std::int32_t>(rich_.size())});
  rich_.push_back(std::move(rich));
}

// An index past the table gives a value of kind None. A rich value points into rich_, so it stays
// valid only while rich_ is not grown.
CellValue SharedStrings::value(std::uint32_t index) const {
  CellValue v;
  if (index >= items_.size()) return v;
  const Item& item = items_[index];
  if (item.rich >= 0) {
    v.kind = ValueKind::RichText;
    v.rich = &rich_[static_cast<std::size_t>(item.rich)];
    v.text = v.rich->joined;
  } else {
    v.kind = ValueKind::Text;
    v.text = texts_.view(item.text);
  }
  return v;
}

// ---- worksheet ------------------------------------------------------------

CellValue Worksheet::valueOf(const StoredCell& c) const {
  CellValue v;
  // For a shared cell ref.offset is an item index, and the kind comes from the table, not from
  // c.kind. Without a table the value is empty. The formula and hyperlink flags are applied after
  // either path.
  if (c.flags & kShared) {
    v = shared_ ? shared_->value(c.ref.offset) : CellValue{};
  } else {
    v.kind = c.kind;
    switch (c.kind) {
      case ValueKind::Text:
      case ValueKind::Error:
        v.text = texts_.view(TextStore::Ref{c.ref.offset, c.ref.length});
        break;
      case ValueKind::RichText:
        v.rich = &rich_[c.ref.offset];
        v.text = v.rich->joined;
        break;
      case ValueKind::Number:
      case ValueKind::Boolean:
      case ValueKind::Date:
        v.number = c.number;
        break;
      case ValueKind::None:
        break;
    }
  }
  v.formula = (c.flags & kFormula) != 0;
  v.hyperlink = (c.flags & kHyperlink) != 0;
  return v;
}

std::span<const Worksheet::StoredCell> Worksheet::rowCells(std::uint32_t row) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const RowEntry& e, std::uint32_t r) { return e.row < r; });
  if (it == rows_.end() || it->row != row) return {};
  // A row's cells run from its begin up to the next row's begin, or up to the end of cells_ for
  // the last row. This relies on cells_ being sorted by row and column, and on rows_ being built
  // from that order in build.
  std::uint32_t end = (it + 1 == rows_.end()) ? static_cast<std::uint32_t>(cells_.size()) : (it + 1)->begin;
  return std::span<const StoredCell>(cells_).subspan(it->begin, end - it->begin);
}

const Worksheet::StoredCell* Worksheet::find(std::uint32_t row, std::uint32_t col) const {
  auto cells = rowCells(row);
  // Within one row the cells are sorted by column, so a binary search finds the column. nullptr
  // means no stored cell.
  auto it = std::lower_bound(cells.begin(), cells.end(), col,
                             [](const StoredCell& c, std::uint32_t k) { return c.col < k; });
  return (it != cells.end() && it->col == col) ? &*it : nullptr;
}

void Worksheet::mergesInRow(std::uint32_t row, std::vector<std::uint32_t>& out) const {
  out.clear();
  // merges_ is sorted by top, so limit counts the ranges starting at or above the row. Example:
  // tops {1, 3, 5} and row 4 give limit 2.
  if (merges_.empty()) return;
  // Candidates start at or above the row; the tree prunes those ending above it.
  const std::uint32_t limit = static_cast<std::uint32_t>(
      std::upper_bound(merges_.begin(), merges_.end(), row,
                       [](std::uint32_t r, const CellRange& m) { return r < m.top; }) -
      merges_.begin());
  if (limit == 0) return;
  const std::uint32_t leaves = static_cast<std::uint32_t>(mergeTree_.size() / 2);
  struct Frame {
    std::uint32_t node, lo, hi;
  };
  // The tree's root is node 1 and node n has children 2n and 2n + 1. A subtree is skipped when all
  // its ranges start below the row (index ≥ limit) or its largest bottom is above the row. Padding
  // leaves hold 0, so they are always pruned. Every leaf reached has top ≤ row ≤ bottom.
  Frame stack[64];
  int sp = 0;
  stack[sp++] = Frame{1, 0, leaves};
  while (sp > 0) {
    Frame f = stack[--sp];
    if (f.lo >= limit || mergeTree_[f.node] < row) continue;
    if (f.hi - f.lo == 1) {
      out.push_back(f.lo);
      continue;
    }
    std::uint32_t mid = (f.lo + f.hi) / 2;
    // The right child is pushed before the left, so leaves are visited left to right. The stack
    // holds at most one waiting frame per tree level plus one, far below 64 for a 32-bit leaf
    // count.
    stack[sp++] = Frame{2 * f.node + 1, mid, f.hi};
    stack[sp++] = Frame{2 * f.node, f.lo, mid};
  }
  // Ranges covering one row never overlap (build refuses that), so ordering them by left column
  // orders them along the row.
  std::sort(out.begin(), out.end(),
            [this](std::uint32_t a, std::uint32_t b) { return merges_[a].left < merges_[b].left; });
}

CellValue Worksheet::cell(std::uint32_t row, std::uint32_t col) const {
  if (!merges_.empty()) {
    std::vector<std::uint32_t> hits;
    mergesInRow(row, hits);
    // At most one range can hold the column, since build rejects overlaps. That range sends the
    // read to its top-left cell.
    for (std::uint32_t i : hits) {
      const CellRange& m = merges_[i];
      if (col >= m.left && col <= m.right) {
        row = m.top;
        col = m.left;
        break;
      }
    }
  }
  const StoredCell* c = find(row, col);
  return c ? valueOf(*c) : CellValue{};
}

void Worksheet::rowSegments(std::uint32_t row, std::vector<RowSegment>& out) const {
  out.clear();
  std::vector<std::uint32_t> hits;
  mergesInRow(row, hits);
  std::vector<RowSegment> covered;
  covered.reserve(hits.size());
  for (std::uint32_t i : hits) {
    const CellRange& m = merges_[i];
    // On the range's top row the top-left cell is left to its own stored cell. Example: for B2:D3,
    // row 2 covers columns 3 to 4 and row 3 covers columns 2 to 4. A one-column range therefore
    // adds nothing on its top row.
    std::uint32_t first = (row == m.top) ? m.left + 1 : m.left;
    if (first > m.right) continue;
    const StoredCell* origin = find(m.top, m.left);
    covered.push_back(RowSegment{first, m.right, origin ? valueOf(*origin) : CellValue{}});
  }
  auto cells = rowCells(row);
  std::size_t k = 0;
  // Stored cells and covered segments are merged in column order. Segments ending left of the cell
  // are emitted first, and a stored cell lying inside a segment is dropped. Stored cells without a
  // present value never appear.
  for (const StoredCell& c : cells) {
    while (k < covered.size() && covered[k].last < c.col) out.push_back(covered[k++]);
    if (k < covered.size() && covered[k].first <= c.col) continue;  // the range's value wins
    CellValue v = valueOf(c);
    if (v.present()) out.push_back(RowSegment{c.col, c.col, v});
  }
  while (k < covered.size()) out.push_back(covered[k++]);
}

std::vector<Worksheet::PresentCell> Worksheet::presentCells(std::uint32_t row) const {
  std::vector<RowSegment> segments;
  rowSegments(row, segments);
  std::vector<PresentCell> out;
  for (const auto& s : segments)
    for (std::uint32_t c = s.first; c <= s.last; ++c) out.push_back(PresentCell{c, s.value});
  return out;
}

std::uint32_t Worksheet::cellCount(std::uint32_t row) const {
  std::uint32_t last = 0;
  std::vector<RowSegment> segments;
  rowSegments(row, segments);
  // Segments come in column order, so the last one reaches furthest right. Walking stored cells
  // from the right, a formatted-only cell beyond that point extends the count. Example: segments
  // end at 5 and a formatted cell sits at 9, giving 9.
  if (!segments.empty()) last = segments.back().last;
  auto cells = rowCells(row);
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    if (it->col <= last) break;
    if (it->flags & kFormatted) {
      last = it->col;
      break;
    }
  }
  return last;
}

// ---- builder --------------------------------------------------------------

WorksheetBuilder::WorksheetBuilder(Text name, std::shared_ptr<const SharedStrings> shared) {
  sheet_.name_ = std::move(name);
  sheet_.shared_ = std::move(shared);
}

std::vector<std::uint32_t> SharedItemSet::finish() {
  std::vector<std::uint32_t> items;
  // before_[w] is a prefix count of set bits in the earlier words. Listing then takes each word's
  // lowest set bit and clears it with b &= b - 1. Example: bits_[0] = 0b1010 lists items 1 and 3.
  before_.resize(bits_.size());
  std::uint32_t n = 0;
  for (std::size_t w = 0; w < bits_.size(); ++w) {
    before_[w] = n;
    n += static_cast<std::uint32_t>(std::popcount(bits_[w]));
  }
  items.reserve(n);
  for (std::size_t w = 0; w < bits_.size(); ++w)
    for (std::uint64_t b = bits_[w]; b; b &= b - 1)
      items.push_back(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(b))));
  return items;
}

std::uint32_t SharedItemSet::place(std::uint32_t item) const {
  const std::size_t w = item / 64;
  if (w >= bits_.size()) return UINT32_MAX;
  const std::uint64_t bit = std::uint64_t{1} << (item % 64);
  if (!(bits_[w] & bit)) return UINT32_MAX;
  // The place is the items in earlier words plus the set bits below this one in its word. Example:
  // with 0b1010, item 3 gives 0 + popcount(0b0010) = 1. This needs finish first, which sizes
  // before_.
  return before_[w] + static_cast<std::uint32_t>(std::popcount(bits_[w] & (bit - 1)));
}

void WorksheetBuilder::keepSharedItems(const SharedItemSet& kept, std::shared_ptr<const SharedStrings> shared) {
  // Only the pointer is kept; the item numbers are rewritten to places during build's scan.
  kept_ = &kept;
  sheet_.shared_ = std::move(shared);
}

void WorksheetBuilder::addRow(std::uint32_t row) { sheet_.rowCount_ = std::max(sheet_.rowCount_, row); }

// The returned reference is valid only until the next cell is added, so each setter uses it at
// once. The column narrows to 16 bits, enough for 16,384 columns.
Worksheet::StoredCell& WorksheetBuilder::put(std::uint32_t row, std::uint32_t col, ValueKind kind,
                                             std::uint8_t flags) {
  Worksheet::StoredCell c{};
  c.row = row;
  c.col = static_cast<std::uint16_t>(col);
  c.kind = kind;
  c.flags = flags;
  c.number = 0;
  sheet_.cells_.push_back(c);
  return sheet_.cells_.back();
}

namespace {
// 1 is the value of Worksheet::kFormula.
std::uint8_t formulaFlag(bool formula) { return formula ? 1 : 0; }
}  // namespace

void WorksheetBuilder::setText(std::uint32_t row, std::uint32_t col, TextView text, bool formula) {
  auto& c = put(row, col, ValueKind::Text, formulaFlag(formula));
  const TextStore::Ref ref = sheet_.texts_.add(text);
  c.ref.offset = ref.where;
  c.ref.length = ref.length;
}

void WorksheetBuilder::setError(std::uint32_t row, std::uint32_t col, TextView code, bool formula) {
  auto& c = put(row, col, ValueKind::Error, formulaFlag(formula));
  const TextStore::Ref ref = sheet_.texts_.add(code);
  c.ref.offset = ref.where;
  c.ref.length = ref.length;
}

void WorksheetBuilder::setRichText(std::uint32_t row, std::uint32_t col, RichText rich, bool formula) {
  // kOwnRich marks the offset as an index into rich_, taken before the push so it names the new
  // entry.
  auto& c = put(row, col, ValueKind::RichText, formulaFlag(formula) | Worksheet::kOwnRich);
  c.ref.offset = static_cast<std::uint32_t>(sheet_.rich_.size());
  c.ref.length = 0;
  sheet_.rich_.push_back(std::move(rich));
}

void WorksheetBuilder::setSharedString(std::uint32_t row, std::uint32_t col, std::uint32_t index, bool formula) {
  // The raw item number is stored. build maps it to its kept place and rejects it when it names no
  // item.
  auto& c = put(row, col, ValueKind::Text, formulaFlag(formula) | Worksheet::kShared);
  if (used_) used_->add(index);
  c.ref.offset = index;
  c.ref.length = 0;
}

void WorksheetBuilder::setNumber(std::uint32_t row, std::uint32_t col, double v, bool formula) {
  put(row, col, ValueKind::Number, formulaFlag(formula)).number = v;
}

void WorksheetBuilder::setDate(std::uint32_t row, std::uint32_t col, double serial, bool formula) {
  put(row, col, ValueKind::Date, formulaFlag(formula)).number = serial;
}

void WorksheetBuilder::setBoolean(std::uint32_t row, std::uint32_t col, bool v, bool formula) {
  put(row, col, ValueKind::Boolean, formulaFlag(formula)).number = v ? 1 : 0;
}

void WorksheetBuilder::setFormulaWithoutResult(std::uint32_t row, std::uint32_t col) {
  put(row, col, ValueKind::None, Worksheet::kFormula);
}

void WorksheetBuilder::setFormatted(std::uint32_t row, std::uint32_t col) {
  put(row, col, ValueKind::None, Worksheet::kFormatted);
}

// Links are only recorded here. build applies them after sorting, so a link may come before or
// after its cell.
void WorksheetBuilder::setHyperlink(std::uint32_t row, std::uint32_t col) { hyperlinks_.emplace_back(row, col); }

void WorksheetBuilder::addMerge(const CellRange& range) { sheet_.merges_.push_back(range); }

namespace {

// Merged ranges overlap when two share a cell. Sweeping the ranges by top
// row, the ranges still open at a row all cover that row, so their column
// spans must be disjoint: an ordered map of them finds any clash with its
// two neighbours, in O(n log n) for n ranges.
bool mergesOverlap(const std::vector<CellRange>& sorted) {
  // open maps left column to range. Left columns are unique among open ranges, because a second
  // range with the same left would already have been reported.
  std::map<std::uint32_t, const CellRange*> open;  // by left column
  using Closing = std::pair<std::uint32_t, std::uint32_t>;  // (bottom, left)
  std::priority_queue<Closing, std::vector<Closing>, std::greater<Closing>> closing;
  for (const CellRange& m : sorted) {
    // A range whose bottom is above m's top no longer shares rows with m, so it leaves the open
    // set.
    while (!closing.empty() && closing.top().first < m.top) {
      open.erase(closing.top().second);
      closing.pop();
    }
    // Open ranges are disjoint, so only the nearest on each side can clash. Example: with B:D open
    // (left 2, right 4), a new range with left 3 meets the predecessor, whose right 4 is at least
    // 3.
    auto next = open.lower_bound(m.left);
    if (next != open.end() && next->first <= m.right) return true;
    if (next != open.begin() && std::prev(next)->second->right >= m.left) return true;
    open.emplace(m.left, &m);
    closing.emplace(m.bottom, m.left);
  }
  return false;
}

}  // namespace

ReadFailure WorksheetBuilder::build(Worksheet& out) {
  Worksheet& s = sheet_;
  auto byCell = [](const Worksheet::StoredCell& a, const Worksheet::StoredCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  // One pass over the cells: their shared items' places, whether each names
  // an item, whether they came in order (readers write them in order; they
  // are sorted only when a file did not), and their rows. A pass run once per
  // sheet in one call would run in the engine's baseline code throughout.
  const std::size_t items = s.shared_ ? s.shared_->size() : 0;
  CellScan scan;
  constexpr std::size_t kBatch = 4096;
  // scan carries its fields from batch to batch, so the result is the same as one pass over all
  // cells.
  for (std::size_t i = 0; i < s.cells_.size(); i += kBatch)
    callSeparately<&WorksheetBuilder::scanCells>(std::span(s.cells_), i, std::min(s.cells_.size(), i + kBatch), kept_,
                                                 items, scan);
  // Both sets belong to the caller. Clearing them leaves nothing pointing at them and keeps a
  // later build from mapping item numbers a second time.
  kept_ = nullptr;
  used_ = nullptr;
  bool rescan = !scan.ordered;
  if (!scan.ordered) {
    // The sort is stable, so equal cells stay in the order they were set. The loop then keeps the
    // last of each run. Example: A1 set to 1 and then 2 gives a run [1, 2], and 2 is kept.
    std::stable_sort(s.cells_.begin(), s.cells_.end(), byCell);
    // A cell given twice keeps its last value.
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.cells_.size(); ++i) {
      if (i + 1 < s.cells_.size() && s.cells_[i + 1].row == s.cells_[i].row &&
          s.cells_[i + 1].col == s.cells_[i].col)
        continue;
      s.cells_[w++] = s.cells_[i];
    }
    s.cells_.resize(w);
  }

  if (!hyperlinks_.empty()) {
    std::vector<Worksheet::StoredCell> added;
    for (auto [row, col] : hyperlinks_) {
      // The cells are sorted by now, so a binary search on (row, column) finds a linked cell. A
      // link without a cell adds a cell of kind None that carries only the hyperlink flag.
      auto it = std::lower_bound(s.cells_.begin(), s.cells_.end(), std::pair{row, col},
                                 [](const Worksheet::StoredCell& c, std::pair<std::uint32_t, std::uint32_t> k) {
                                   return c.row != k.first ? c.row < k.first : c.col < k.second;
                                 });
      if (it != s.cells_.end() && it->row == row && it->col == col) {
        it->flags |= Worksheet::kHyperlink;
      } else {
        Worksheet::StoredCell c{};
        c.row = row;
        c.col = static_cast<std::uint16_t>(col);
        c.kind = ValueKind::None;
        c.flags = Worksheet::kHyperlink;
        added.push_back(c);
      }
    }
    if (!added.empty()) {
      std::sort(added.begin(), added.end(), byCell);
      // The same cell linked twice would be added twice, so duplicates are removed. The merge then
      // keeps the full list in cell order.
      added.erase(std::unique(added.begin(), added.end(),
                              [](const auto& a, const auto& b) { return a.row == b.row && a.col == b.col; }),
                  added.end());
      std::vector<Worksheet::StoredCell> merged;
      merged.reserve(s.cells_.size() + added.size());
      std::merge(s.cells_.begin(), s.cells_.end(), added.begin(), added.end(), std::back_inserter(merged), byCell);
      s.cells_ = std::move(merged);
      rescan = true;
    }
    hyperlinks_.clear();
  }
  // Cells added only for links count toward the limit too.
  if (s.cells_.size() > maxCells_) return ReadFailure{ReadFault::Limit, "too many cells", 0};

  // The row index is taken at its exact size: grown by doubling, it would
  // copy itself and touch fresh memory at every step.
  // Cells dropped or added since: their rows, and the items of those left
  // (already in their places).
  if (rescan) {
    // Row counts from scanCells are right only when no cell was sorted, dropped or added, so they
    // are counted again here.
    scan = CellScan{};
    for (std::size_t i = 0; i < s.cells_.size(); ++i) {
      const auto& c = s.cells_[i];
      if ((c.flags & Worksheet::kShared) && c.ref.offset >= items) scan.badShared = true;
      if (i == 0 || c.row != s.cells_[i - 1].row) ++scan.rows;
    }
  }
  if (scan.badShared) return ReadFailure{ReadFault::Damaged, "shared string index out of range", 0};

  s.rows_.clear();
  // Each row's entry is its first cell's place in cells_.
  s.rows_.reserve(scan.rows);
  for (std::size_t i = 0; i < s.cells_.size(); i += kBatch)
    callSeparately<&WorksheetBuilder::indexRows>(std::span<const Worksheet::StoredCell>(s.cells_), i,
                                                 std::min(s.cells_.size(), i + kBatch), s.rows_);
  // Cells are sorted, so the last one has the highest row.
  if (!s.cells_.empty()) s.rowCount_ = std::max(s.rowCount_, s.cells_.back().row);

  std::sort(s.merges_.begin(), s.merges_.end(), [](const CellRange& a, const CellRange& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  if (mergesOverlap(s.merges_)) return ReadFailure{ReadFault::Damaged, "merged ranges overlap", 0};
  // leaves is the smallest power of two at least the number of ranges. Example: 3 ranges give 4
  // leaves in slots 4 to 7 of an 8-slot tree, with slot 7 left at 0. Inner nodes are filled from
  // the bottom up and node 0 is unused.
  std::uint32_t leaves = 1;
  while (leaves < s.merges_.size()) leaves *= 2;
  s.mergeTree_.assign(s.merges_.empty() ? 0 : 2 * leaves, 0);
  for (std::size_t i = 0; i < s.merges_.size(); ++i) {
    s.mergeTree_[leaves + i] = s.merges_[i].bottom;
    s.rowCount_ = std::max(s.rowCount_, s.merges_[i].bottom);
  }
  for (std::uint32_t n = leaves; n-- > 1;)
    s.mergeTree_[n] = std::max(s.mergeTree_[2 * n], s.mergeTree_[2 * n + 1]);

  // Only much unused room is worth a copy of the list: the room taken from
  // the part's size is a fair guess, and the copy would touch fresh memory.
  if (s.cells_.capacity() / 2 > s.cells_.size()) s.cells_.shrink_to_fit();
  // The sheet is moved out, and the builder is left holding an empty sheet.
  out = std::move(s);
  sheet_ = Worksheet();
  return {};
}

void WorksheetBuilder::scanCells(std::span<Worksheet::StoredCell> cells, std::size_t from, std::size_t to,
                                 const SharedItemSet* kept, std::size_t items, CellScan& scan) {
  bool ordered = scan.ordered, bad = scan.badShared;
  std::size_t rows = scan.rows;
  for (std::size_t i = from; i < to; ++i) {
    Worksheet::StoredCell& c = cells[i];
    if (c.flags & Worksheet::kShared) {
      // A number not kept becomes UINT32_MAX, which is beyond any table size, so it is flagged.
      if (kept) c.ref.offset = kept->place(c.ref.offset);
      bad = bad || c.ref.offset >= items;
    }
    // cells[i - 1] may lie in the previous batch, so order is checked across batch edges as well.
    // A lower row, or an equal or lower column in the same row, marks the cells unordered; this
    // also covers a cell set twice.
    if (i == 0 || cells[i - 1].row < c.row) ++rows;
    else if (cells[i - 1].row > c.row || cells[i - 1].col >= c.col) ordered = false;
  }
  scan = CellScan{ordered, bad, rows};
}

void WorksheetBuilder::indexRows(std::span<const Worksheet::StoredCell> cells, std::size_t from, std::size_t to,
                                 std::vector<Worksheet::RowEntry>& rows) {
  // rows was reserved at the exact row count, so these pushes never reallocate.
  for (std::size_t i = from; i < to; ++i)
    if (i == 0 || cells[i].row != cells[i - 1].row) rows.push_back(Worksheet::RowEntry{cells[i].row, static_cast<std::uint32_t>(i)});
}

}  // namespace qv
