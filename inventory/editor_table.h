// The inventory as the editor window works on it: a plain table of texts,
// read from a workbook and written back as a new, validated one-sheet
// inventory workbook.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/json.h"
#include "inventory/languages.h"
#include "inventory/model.h"

namespace qv {

inline constexpr std::size_t MAX_EDITOR_COLUMNS = 64;
inline constexpr std::size_t kMaxEditedWorkbookBytes = 20 * 1024 * 1024;

struct EditorTable {
  Text sourceSheetName;
  std::vector<Text> headers;
  std::vector<std::vector<Text>> rows;
};
Json editorTableToJson(const EditorTable& table);

// The compact form a read table crosses to the page in, as 32-bit
// little-endian words followed by UTF-16 code units, so that the page cuts
// its texts out of one string instead of parsing a JSON text of the whole
// table:
//   header: header count (the width of every row), row count, code units of
//           the texts, byte offset of the texts, flags (kWireLoneSurrogate);
//   each text's end, in code units from the start of the texts: the sheet
//           name, the headers, then every row's entries;
//   the texts, one after another.
inline constexpr std::size_t kTableWireHeaderWords = 5;
// `table`'s rows are as long as its headers, as every table read or made here.
std::vector<std::uint8_t> editorTableWire(const EditorTable& table);

EditorTable createBlankTable(Language lang = Language::ZhCN);

// Raises InputError with one message in `lang`.
EditorTable readEditorTable(std::span<const std::uint8_t> bytes, Language lang = Language::ZhCN);

// The rebuilt sheet, as it will be written: texts already stripped of what
// the file cannot hold and trimmed.
struct EditedCell {
  enum class Kind : std::uint8_t { None, Text, Number };
  Kind kind = Kind::None;
  Text text;
  double number = 0;
};

struct EditedWorkbook {
  Text creator;
  Text sheetName;
  std::int64_t created = 0;                   // seconds since 1970, UTC
  std::vector<Text> headers;                  // written headers; empty ones leave row 1's cell empty
  std::vector<double> widths;                 // one per header, in characters
  std::vector<std::vector<EditedCell>> rows;  // sheet rows 2, 3, ... (rows without values dropped)
};
Json editedWorkbookToJson(const EditedWorkbook& workbook);

struct BuiltWorkbook {
  EditedWorkbook workbook;
  InventoryData data;
};
// `table` as the page sent it; raises InputError.
BuiltWorkbook buildEditedWorkbook(const Json& table, const Json& settings);

// zlib's fastest level by default: the main window waits on this rebuild at
// every apply.
std::vector<std::uint8_t> writeEditedWorkbook(const EditedWorkbook& workbook, int deflateLevel = 1);
// The bytes at the fastest level, or, when those exceed `limit`, at zlib's
// default level, so that the faster writing never refuses a table the
// smaller one holds; empty when neither fits.
std::vector<std::uint8_t> writeEditedWorkbookWithin(const EditedWorkbook& workbook, std::size_t limit);

struct ExportedWorkbook {
  std::vector<std::uint8_t> buffer;
  InventoryData data;
};
// Whether written bytes may be returned: at most 20 MiB, exactly 20 MiB included.
inline bool editedWorkbookFits(std::size_t bytes) { return bytes <= kMaxEditedWorkbookBytes; }

// buildEditedWorkbook, then the bytes, refused above 20 MiB; raises InputError.
ExportedWorkbook exportEditedWorkbook(const Json& table, const Json& settings);

// An exported workbook as it crosses to the page, in one byte output: the
// workbook's length as a 32-bit little-endian word, four bytes of nothing,
// the workbook, nothing up to the next multiple of four, then its inventory
// as inventoryWire, which the page reads where it lies.
inline constexpr std::size_t kExportedWireHead = 8;
std::vector<std::uint8_t> exportedWorkbookWire(const ExportedWorkbook& exported);

}  // namespace qv
