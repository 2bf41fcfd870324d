// Reading an inventory workbook into the validated inventory, or into one
// InputError that lists every problem found, in the user's language.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "foundation/json.h"
#include "inventory/languages.h"
#include "inventory/model.h"
#include "xlsx/workbook.h"

namespace qv {

// The trimmed text of any cell value: numbers as a page's String() writes
// them, booleans "true"/"false", dates, errors and formulas without result
// empty; formulas and hyperlinks by their result or display value.
Text cellText(const CellValue& value);

// A rack unit: the cell's text made only of ASCII digits, at most 2^53 - 1.
std::optional<std::uint64_t> parseUPosition(const CellValue& value);
std::optional<std::uint64_t> parseUPositionText(TextView text);

// The first worksheet, in tab order and hidden ones included, whose name is
// one of the accepted inventory sheet names; nullptr when there is none.
const Worksheet* findEquipmentSheet(const Workbook& workbook);
// The same choice made from the worksheets' names alone, before any is read
// (kNoWorksheet for none); with the first worksheet in its place, the
// editor's choice.
std::size_t chooseEquipmentSheet(std::span<const Text> names);
std::size_t chooseEquipmentOrFirstSheet(std::span<const Text> names);

// Validates the sheet (nullptr: none was found) against the rack height and
// builds the inventory; raises InputError with every problem of the stage
// that found them.
InventoryData parseInventorySheet(const Worksheet* sheet, double maxU = 42, Language lang = Language::ZhCN);

// The one problem of a workbook that cannot be read at all.
InputError cannotReadWorkbook(Language lang);

// How a reader of one sheet loads a workbook: the sheet it reads, and what
// it says of a sheet that a limit of ours refuses for being longer than
// 10,001 rows (its own row message, with {n} = 10000).
struct SheetReading {
  SheetChoice choose;
  const char16_t* tooManyRows;
};

// The problem of a well-formed sheet that a limit of ours refuses: too long,
// or too many cells for 64 columns (then said as the editor's column limit).
InputError sheetTooLarge(SheetExcess excess, const SheetReading& reading, Language lang);

// Reads the workbook's sheet for `reading` and gives the workbook to `use`,
// returning what it returns. A workbook the reader refuses, or one within
// every limit that still needs more memory than the module can get (while
// read or used), is a file it cannot read, not a fault of the program.
template <class Use>
auto readWorkbookFor(std::span<const std::uint8_t> bytes, Language lang, const SheetReading& reading, Use&& use,
                     void (*bytesRead)() = nullptr) {
  try {
    Workbook workbook;
    if (loadWorkbook(bytes, workbook, {}, reading.choose)) {
      if (workbook.excess() != SheetExcess::None) throw sheetTooLarge(workbook.excess(), reading, lang);
      throw cannotReadWorkbook(lang);
    }
    // The workbook holds all it needs of the bytes: their memory may serve
    // the records made next.
    if (bytesRead) bytesRead();
    return use(static_cast<const Workbook&>(workbook));
  } catch (const std::bad_alloc&) {
    throw cannotReadWorkbook(lang);
  }
}

// Settings first, then the workbook's bytes; raises InputError. `bytesRead`,
// when given, is called once the bytes are read in full and no longer looked at.
InventoryData importInventory(std::span<const std::uint8_t> bytes, const Json& settings, void (*bytesRead)() = nullptr);
// The same inventory in the form it crosses to a page in (inventoryWire),
// with the same errors, written as the rows are read instead of from records.
std::vector<std::uint8_t> importInventoryWire(std::span<const std::uint8_t> bytes, const Json& settings,
                                              void (*bytesRead)() = nullptr);

}  // namespace qv
