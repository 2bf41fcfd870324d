// The file exports' routines for the pages: the diagram workbook, its style
// routines and the editor's inventory tables.
#include "inventory/editor_table.h"
#include "inventory/inventory_json.h"
#include "inventory/settings.h"
#include "inventory/workbook_styles.h"
#include "render/excel_diagram.h"
#include "routines/routines.h"

namespace qv::routines {
namespace {

Result generateExcelDiagramRoutine(const Json::Array& args, std::span<const std::uint8_t>) {
  const Json& settings = settingsArg(args, 1);
  InventoryData inventory = checkedInventoryArg(args, settings);
  return bytesResult(generateExcelDiagram(inventory, settings));
}

Result argbHexRoutine(const Json::Array& args, std::span<const std::uint8_t>) {
  return valueResult(Json(argbHex(argText(args, 0))));
}

Result solidFillRoutine(const Json::Array& args, std::span<const std::uint8_t>) {
  return valueResult(fillToJson(argText(args, 0)));
}

Result thinBorderRoutine(const Json::Array&, std::span<const std::uint8_t>) { return valueResult(thinBorderJson()); }

// (bold, colour, size) with the defaults already applied by the page module.
Result cellFontRoutine(const Json::Array& args, std::span<const std::uint8_t>) {
  const Json* bold = arg(args, 0);
  const Json* size = arg(args, 2);
  Json font = fontToJson(bold && bold->isBool() && bold->asBool(), argText(args, 1), 10);
  if (size) font.set(u"size", *size);
  if (bold && !bold->isBool()) font.set(u"bold", *bold);
  return valueResult(std::move(font));
}

Result createBlankTableRoutine(const Json::Array& args, std::span<const std::uint8_t>) {
  return valueResult(editorTableToJson(createBlankTable(normalizeLanguage(arg(args, 0)))));
}

// A whole table (up to 640,000 texts) crosses in its compact form
// (editorTableWire) in the byte output, which the page reads where it lies.
Result readEditorTableRoutine(const Json::Array& args, std::span<const std::uint8_t> bytes) {
  return bytesResult(editorTableWire(readEditorTable(bytes, normalizeLanguage(arg(args, 0)))));
}

// The table argument by reference: `p ? *p : Json(nullptr)` would copy the
// whole table (tens of thousands of cells) before the rebuild reads it once.
const Json& tableArg(const Json::Array& args) {
  static const Json kNone;
  const Json* table = arg(args, 0);
  return table ? *table : kNone;
}

Result buildEditedWorkbookRoutine(const Json::Array& args, std::span<const std::uint8_t>) {
  BuiltWorkbook built = buildEditedWorkbook(tableArg(args), settingsArg(args, 1));
  Json out = Json::object();
  out.set(u"workbook", editedWorkbookToJson(built.workbook));
  out.set(u"data", inventoryToJson(built.data));
  return valueResult(std::move(out));
}

// The workbook and its inventory cross together in the byte output
// (exportedWorkbookWire): the inventory of a whole table is large, and its
// compact form needs no JSON text written here and parsed in the page.
Result exportEditedWorkbookRoutine(const Json::Array& args, std::span<const std::uint8_t>) {
  return bytesResult(exportedWorkbookWire(exportEditedWorkbook(tableArg(args), settingsArg(args, 1))));
}

const Routine kRoutines[] = {
    {u"generateExcelDiagram", generateExcelDiagramRoutine, true},
    {u"argbHex", argbHexRoutine},
    {u"solidFill", solidFillRoutine},
    {u"thinBorder", thinBorderRoutine},
    {u"cellFont", cellFontRoutine},
    {u"createBlankTable", createBlankTableRoutine},
    {u"readEditorTable", readEditorTableRoutine},
    {u"buildEditedWorkbook", buildEditedWorkbookRoutine},
    {u"exportEditedWorkbook", exportEditedWorkbookRoutine},
};

}  // namespace

std::span<const Routine> exportRoutines() { return kRoutines; }

}  // namespace qv::routines
