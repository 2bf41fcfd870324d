// xl/worksheets/sheetN.xml: rows, cells, merged ranges and hyperlinks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "foundation/number_text.h"
#include "foundation/separate_call.h"
#include "xlsx/reader_parts.h"
#include "xlsx/text_store.h"

namespace qv {

double parseDecimalPrefix(std::string_view s) {
  std::size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < s.size() && isSpace(s[i])) ++i;
  const std::size_t from = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (s.substr(i).starts_with("Infinity")) {
    return (from < s.size() && s[from] == '-') ? -std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::infinity();
  }
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::numeric_limits<double>::quiet_NaN();
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++expDigits;
    if (expDigits) i = j;
  }
  std::string_view literal = s.substr(from, i - from);
  // Whole numbers of up to 15 digits are exact as doubles; the common case.
  if (literal.size() <= 15 && literal.find_first_not_of("0123456789") == std::string_view::npos) {
    std::uint64_t n = 0;
    for (char c : literal) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return static_cast<double>(n);
  }
  Text t;
  t.reserve(literal.size());
  for (char c : literal) t.push_back(static_cast<char16_t>(c));
  return textToNumber(t);
}

void RelationshipPrefixes::learn(std::span<const XmlAttribute> attributes) {
  for (const auto& a : attributes) {
    if (!a.name.starts_with("xmlns:")) continue;
    if (a.value == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
        a.value == "http://purl.oclc.org/ooxml/officeDocument/relationships") {
      std::string prefix(a.name.substr(6));
      if (std::find(prefixes_.begin(), prefixes_.end(), prefix) == prefixes_.end()) prefixes_.push_back(prefix);
    }
  }
}

std::optional<std::string_view> RelationshipPrefixes::id(std::span<const XmlAttribute> attributes) const {
  for (const auto& a : attributes) {
    std::size_t colon = a.name.find(':');
    if (colon == std::string_view::npos || a.name.substr(colon + 1) != "id") continue;
    std::string_view prefix = a.name.substr(0, colon);
    for (const auto& p : prefixes_)
      if (p == prefix) return a.value;
  }
  return std::nullopt;
}

bool readUnsigned(std::string_view v, std::uint32_t max, std::uint32_t& out) {
  // Numbers in attributes may carry white space around them.
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r'))
    v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r'))
    v.remove_suffix(1);
  if (v.empty() || v.size() > 10) return false;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > max) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

namespace {

// One <c> element while it is being read; its buffers serve cell after cell.
struct PendingCell {
  std::uint32_t col = 0;
  std::uint32_t style = 0;
  std::string type;
  bool formula = false;
  bool hasValue = false;  // a <v> element
  std::string value;
  bool hasInline = false;  // an <is> element
  bool inlineRich = false;
  Text inlineText;
  RichText inlineRuns;
  Text scratch;
  bool scratchHoldsValue = false;

  void reset() {
    col = style = 0;
    type.clear();
    formula = hasValue = hasInline = inlineRich = scratchHoldsValue = false;
    value.clear();
    inlineText.clear();
    inlineRuns.joined.clear();
    inlineRuns.ends.clear();
  }
  void takeValue(std::string& raw) {
    value.swap(raw);
    scratchHoldsValue = false;
  }
  // The <v> text as UTF-16, decoded once: the limit check and the store both read it.
  TextView valueText() {
    if (!scratchHoldsValue) {
      scratch.clear();
      appendUtf8(scratch, value);
      scratchHoldsValue = true;
    }
    return scratch;
  }
};

bool blank(std::string_view v) {
  for (char c : v)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// Whether the cell's own text (inline, "str" or error code) fits the text
// budget, which it is taken from.
bool takeCellText(PendingCell& c, ReadBudget& budget) {
  std::size_t units = 0;
  const std::string_view type = c.type;
  if (type == "inlineStr" && c.hasInline) units = c.inlineRich ? c.inlineRuns.joined.size() : c.inlineText.size();
  else if ((type == "inlineStr" || type == "str" || type == "e") && c.hasValue) units = c.valueText().size();
  return budget.takeText(units);
}

void storeCell(PendingCell& c, std::uint32_t row, WorksheetBuilder& out, const CellStyles* styles) {
  const std::string_view type = c.type;
  const bool f = c.formula;
  bool stored = true;
  if (type == "s") {
    std::uint32_t index;
    if (c.hasValue && readUnsigned(c.value, UINT32_MAX, index)) out.setSharedString(row, c.col, index, f);
    else if (c.hasValue && !blank(c.value)) out.setSharedString(row, c.col, UINT32_MAX, f);  // damaged
    else stored = false;
  } else if (type == "inlineStr") {
    if (c.hasInline) {
      if (c.inlineRich) out.setRichText(row, c.col, c.inlineRuns, f);
      else out.setText(row, c.col, c.inlineText, f);
    } else if (c.hasValue) {
      out.setText(row, c.col, c.valueText(), f);
    } else {
      stored = false;
    }
  } else if (type == "str") {
    if (c.hasValue) out.setText(row, c.col, c.valueText(), f);
    else stored = false;
  } else if (type == "b") {
    if (c.hasValue) out.setBoolean(row, c.col, parseDecimalPrefix(c.value) != 0, f);
    else stored = false;
  } else if (type == "e") {
    if (c.hasValue) out.setError(row, c.col, c.valueText(), f);
    else stored = false;
  } else if (type == "d") {
    // Dates written as ISO text; only their being dates matters here.
    if (c.hasValue) out.setDate(row, c.col, std::numeric_limits<double>::quiet_NaN(), f);
    else stored = false;
  } else {
    if (c.hasValue && !blank(c.value)) {
      double v = parseDecimalPrefix(c.value);
      if (styles && styles->dateStyle(c.style)) out.setDate(row, c.col, v, f);
      else out.setNumber(row, c.col, v, f);
    } else {
      stored = false;
    }
  }
  if (stored) return;
  if (f) out.setFormulaWithoutResult(row, c.col);
  else if (c.style != 0) out.setFormatted(row, c.col);
}

}  // namespace

namespace {

// What the event loop needs destroyed lives out here: in the WebAssembly
// build every call made while a destructor is pending goes through a
// JavaScript trampoline, which would cost one per XML event.
enum class Section : std::uint8_t { None, SheetData, MergeCells, Hyperlinks };
enum class In : std::uint8_t { None, V, InlineText, InlineRunText };

// Where the reader is in the sheet, kept between calls.
struct SheetBuffers {
  RelationshipPrefixes rel;
  PendingCell cell;
  std::string raw;
  ReadBudget unbounded;
  Section section = Section::None;
  In in = In::None;
  // `row` is the row element's number; a row without its own number takes
  // it from its first cell (that cell's reference, or one past the row
  // before), so until then it is not known.
  std::uint32_t row = 0, lastCol = 0, cellRow = 0;
  bool inRow = false, rowKnown = true, inCell = false, inInline = false, inInlineRun = false;
  std::size_t skipDepth = 0;
  std::uint32_t merges = 0;
  std::uint32_t lowestMergedRow = 0;
};

// A bounded number of events per call, none when the sheet is read: a first
// import then soon reads in optimised code, not in the engine's baseline
// code throughout (a call, unlike a running loop, can switch to code
// optimised meanwhile). The result is the sheet's, or nothing yet.
constexpr int kEventsPerCall = 4096;

[[gnu::noinline]] std::optional<ReadFailure> readSheetEvents(XmlPartReader& part, WorksheetBuilder& out,
                                                             const WorksheetContext& context, SheetBuffers& buffers) {
  Section& section = buffers.section;
  In& in = buffers.in;
  RelationshipPrefixes& rel = buffers.rel;
  std::uint32_t &row = buffers.row, &lastCol = buffers.lastCol, &cellRow = buffers.cellRow;
  bool &inRow = buffers.inRow, &rowKnown = buffers.rowKnown, &inCell = buffers.inCell, &inInline = buffers.inInline, &inInlineRun = buffers.inInlineRun;
  std::size_t& skipDepth = buffers.skipDepth;
  PendingCell& cell = buffers.cell;
  std::string& raw = buffers.raw;
  std::uint32_t& merges = buffers.merges;
  ReadBudget& budget = context.budget ? *context.budget : buffers.unbounded;
  // A raw text of a cell: at most 3 UTF-8 bytes per code unit it becomes.
  const std::uint64_t maxRawText = budget.textUnitsLeft > UINT64_MAX / 3 ? UINT64_MAX : 3 * budget.textUnitsLeft;

  auto malformed = [](const char* what) { return ReadFailure{ReadFault::Malformed, what, 0}; };
  // A limit met in rows that are kept is too many cells for 64 columns.
  auto tooMany = [&](const char* what) {
    if (context.excess)
      *context.excess = std::max({row, cellRow, buffers.lowestMergedRow}) > budget.lastStoredRow ? SheetExcess::Rows
                                                                                                 : SheetExcess::Columns;
    return limitFailure(what);
  };

  for (int events = 0; events < kEventsPerCall; ++events) {
    switch (part.next()) {
      case XmlEvent::StartElement: {
        const std::size_t depth = part.depth();
        if (skipDepth) break;
        const std::string_view name = localName(part.name());
        if (depth <= 2) rel.learn(part.attributes());
        if (depth == 2) {
          section = name == "sheetData"    ? Section::SheetData
                    : name == "mergeCells" ? Section::MergeCells
                    : name == "hyperlinks" ? Section::Hyperlinks
                                           : Section::None;
          break;
        }
        if (section == Section::SheetData) {
          if (depth == 3 && name == "row") {
            lastCol = 0;
            inRow = true;
            rowKnown = false;
            if (auto a = part.attribute("r")) {
              if (!readUnsigned(*a, kMaxSheetRows, row) || row == 0) return malformed("bad row number");
              rowKnown = true;
              out.addRow(row);
            }
          } else if (depth == 4 && inRow && name == "c") {
            if (budget.cellElementsLeft == 0) return tooMany("too many cell elements");
            --budget.cellElementsLeft;
            cell.reset();
            // A cell with a reference is where its reference says, as other
            // spreadsheet programs place it, whatever its row element says;
            // one without is in its row element's row, after the cell before.
            const std::optional<std::string_view> ref = part.attribute("r");
            if (ref) {
              if (!parseCellReference(*ref, cellRow, cell.col)) return malformed("bad cell reference");
            } else {
              cell.col = lastCol + 1;
              if (cell.col > kMaxSheetColumns) return malformed("too many columns");
            }
            if (!rowKnown) {
              if (!ref && row + 1 > kMaxSheetRows) return malformed("too many rows");
              row = ref ? cellRow : row + 1;
              rowKnown = true;
              out.addRow(row);
            }
            if (!ref) cellRow = row;
            else if (cellRow != row) out.addRow(cellRow);  // counted even when not kept
            if (cellRow > budget.lastStoredRow) {
              // Counted in the row count, never read: its content is passed over.
              lastCol = cell.col;
              skipDepth = depth;
              break;
            }
            if (auto a = part.attribute("s")) {
              if (!readUnsigned(*a, UINT32_MAX, cell.style)) cell.style = 0;
            }
            if (auto a = part.attribute("t")) cell.type = *a;
            inCell = true;
          } else if (depth == 5 && inCell) {
            if (name == "v") {
              in = In::V;
              raw.clear();
              cell.hasValue = true;
            } else if (name == "f") {
              cell.formula = true;
              skipDepth = depth;
            } else if (name == "is") {
              inInline = true;
              cell.hasInline = true;
            } else {
              skipDepth = depth;
            }
          } else if (depth == 6 && inInline) {
            if (name == "t") {
              in = In::InlineText;
              raw.clear();
            } else if (name == "r") {
              inInlineRun = true;
            } else {
              skipDepth = depth;  // phonetic runs and properties hold no text of the value
            }
          } else if (depth == 7 && inInlineRun && name == "t") {
            in = In::InlineRunText;
            raw.clear();
          } else if (depth >= 4) {
            skipDepth = depth;
          }
        } else if (section == Section::MergeCells && depth == 3 && name == "mergeCell") {
          CellRange range;
          auto ref = part.attribute("ref");
          if (!ref || !parseRangeReference(*ref, range)) return malformed("bad merged range");
          buffers.lowestMergedRow = std::max(buffers.lowestMergedRow, range.bottom);
          if (++merges > budget.maxMerges) return tooMany("too many merged ranges");
          out.addMerge(range);
        } else if (section == Section::Hyperlinks && depth == 3 && name == "hyperlink") {
          rel.learn(part.attributes());
          auto ref = part.attribute("ref");
          auto id = rel.id(part.attributes());
          std::uint32_t r, c;
          // Only a link to one cell with a relationship (an external target) marks a cell.
          if (ref && id && !id->empty() && parseCellReference(*ref, r, c) && r <= budget.lastStoredRow)
            out.setHyperlink(r, c);
        }
        break;
      }
      case XmlEvent::Text:
        if (!skipDepth && in != In::None) {
          if (raw.size() + part.text().size() > maxRawText) return limitFailure("texts larger than the total limit");
          raw.append(part.text());
        }
        break;
      case XmlEvent::EndElement: {
        const std::size_t depth = part.depth() + 1;
        if (skipDepth) {
          if (depth == skipDepth) skipDepth = 0;
          break;
        }
        if (depth == 2) {
          section = Section::None;
          break;
        }
        if (section != Section::SheetData) break;
        if (in == In::V && depth == 5) {
          cell.takeValue(raw);
          in = In::None;
        } else if (in == In::InlineText && depth == 6) {
          const std::size_t from = cell.inlineText.size();
          appendUtf8(cell.inlineText, raw);
          if (!budget.roomFor(cell.inlineText.size())) return limitFailure("texts larger than the total limit");
          cell.inlineRuns.joined.append(cell.inlineText, from);
          cell.inlineRuns.ends.push_back(static_cast<std::uint32_t>(cell.inlineRuns.joined.size()));
          in = In::None;
        } else if (in == In::InlineRunText && depth == 7) {
          appendUtf8(cell.inlineRuns.joined, raw);
          // Counted across runs: a text split into many runs is one cell text.
          if (!budget.roomFor(cell.inlineRuns.joined.size())) return limitFailure("texts larger than the total limit");
          cell.inlineRuns.ends.push_back(static_cast<std::uint32_t>(cell.inlineRuns.joined.size()));
          cell.inlineRich = true;
          in = In::None;
        } else if (depth == 6 && inInlineRun) {
          inInlineRun = false;
        } else if (depth == 5 && inInline) {
          inInline = false;
        } else if (depth == 4 && inCell) {
          inCell = false;
          lastCol = cell.col;
          if (!takeCellText(cell, budget)) return limitFailure("texts larger than the total limit");
          storeCell(cell, cellRow, out, context.styles);
          if (out.storedCells() > budget.cellsLeft) return tooMany("too many cells");
        } else if (depth == 3 && inRow) {
          inRow = false;
          if (!rowKnown) {
            // A row without a number or cells: the one after the row before.
            if (row + 1 > kMaxSheetRows) return malformed("too many rows");
            out.addRow(++row);
            rowKnown = true;
          }
        }
        break;
      }
      case XmlEvent::EndDocument:
        return ReadFailure{};
      case XmlEvent::Failed:
        // A bound of the package or of the XML met below the kept rows: the
        // sheet is longer than any reader takes.
        if (part.failure().fault == ReadFault::Limit && std::max(row, cellRow) > budget.lastStoredRow && context.excess)
          *context.excess = SheetExcess::Rows;
        return part.failure();
      case XmlEvent::NeedInput:
        return ReadFailure{ReadFault::Damaged, "part reader asked for input", 0};
    }
  }
  return std::nullopt;
}

}  // namespace

// <worksheet><sheetData><row r="1"><c r="A1" s="1" t="s"><f>…</f><v>0</v></c>…</row></sheetData>
//   <mergeCells><mergeCell ref="A1:B2"/></mergeCells>
//   <hyperlinks><hyperlink ref="A1" r:id="rId1"/></hyperlinks></worksheet>
ReadFailure readWorksheet(XmlPartReader& part, WorksheetBuilder& out, const WorksheetContext& context) {
  SheetBuffers buffers;
  for (;;)
    if (std::optional<ReadFailure> done = callSeparately<&readSheetEvents>(part, out, context, buffers)) return *done;
}

}  // namespace qv
