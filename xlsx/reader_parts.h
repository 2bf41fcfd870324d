// The readers of the single parts of a workbook package, used by
// loadWorkbook: each takes the part as a stream of XML events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/part_reader.h"
#include "xlsx/workbook.h"

namespace qv {

// What the text and cell limits leave for the parts still to read; shared
// by every part of one workbook.
struct ReadBudget {
  std::uint64_t textUnitsLeft = UINT64_MAX;
  std::uint64_t cellsLeft = UINT64_MAX;
  std::uint64_t cellElementsLeft = UINT64_MAX;
  std::uint32_t lastStoredRow = UINT32_MAX;
  std::uint32_t maxMerges = UINT32_MAX;
  std::uint32_t maxCellFormats = UINT32_MAX;
  // Takes n code units of kept text; false when the total is spent.
  bool takeText(std::size_t n) {
    if (n > textUnitsLeft) return false;
    textUnitsLeft -= n;
    return true;
  }
  // Whether a text of n code units could still be kept.
  bool roomFor(std::size_t n) const { return n <= textUnitsLeft; }
};
inline ReadFailure limitFailure(const char* what) { return ReadFailure{ReadFault::Limit, what, 0}; }

// shared_strings.cpp
// Keeps only the items whose numbers `kept` lists (ascending), in that order;
// the others are read past without their texts. `partBytes`, the part's
// inflated size, bounds the room taken for the items.
ReadFailure readSharedStrings(XmlPartReader& part, std::uint64_t partBytes, std::span<const std::uint32_t> kept,
                              SharedStrings& out, ReadBudget& budget);
// The "_xHHHH_" escape of shared items (upper-case hexadecimal digits):
// each stands for that UTF-16 code unit.
Text decodeEscapes(TextView text);

// styles_reader.cpp
struct CellStyles {
  // Per cell format (the `s` of a cell): whether its number format is a date format.
  std::vector<bool> isDate;
  bool dateStyle(std::uint32_t s) const { return s < isDate.size() && isDate[s]; }
};
ReadFailure readStyles(XmlPartReader& part, CellStyles& out, const ReadBudget& budget);
// After removing [...] sections and "..." texts, any of y m d h s b M.
bool isDateFormat(std::string_view format);
// The built-in format of an id (1-4, 9-22, 37-40, 45-49), else nullptr.
const char* builtinNumberFormat(std::uint32_t id);

// worksheet_reader.cpp
struct WorksheetContext {
  const CellStyles* styles = nullptr;
  ReadBudget* budget = nullptr;
  // Set when a limit refuses the sheet: what that says of the sheet.
  SheetExcess* excess = nullptr;
};
ReadFailure readWorksheet(XmlPartReader& part, WorksheetBuilder& out, const WorksheetContext& context);

// Shared by the part readers.
// JavaScript's parseFloat over ASCII: the longest decimal prefix after
// leading white space ("Infinity" included), NaN when there is none.
double parseDecimalPrefix(std::string_view text);
// An unsigned number attribute: ASCII digits, white space around them
// allowed, at most `max`.
bool readUnsigned(std::string_view v, std::uint32_t max, std::uint32_t& out);
// Relationship ids are namespaced attributes; prefixes other than "r" are
// learnt from the xmlns declarations of the elements seen.
class RelationshipPrefixes {
 public:
  void learn(std::span<const XmlAttribute> attributes);
  std::optional<std::string_view> id(std::span<const XmlAttribute> attributes) const;

 private:
  std::vector<std::string> prefixes_{"r"};
};

}  // namespace qv
