// The editor's table: made blank, read from workbooks, written back and
// validated, and read again by the inventory import.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "excel_package_view.h"
#include "foundation/number_text.h"
#include "inventory/editor_table.h"
#include "inventory/inventory_json.h"
#include "inventory/inventory_reader.h"
#include "inventory/inventory_wire.h"
#include "inventory/settings.h"
#include "tests/native/workbook_fixture.h"

namespace qv {
namespace {

using testing::bytesOf;
using testing::makeSheetWorkbook;
using testing::makeWorkbook;

Json settings(const char16_t* language = u"zh-CN", int maxU = 42) {
  Json s = Json::object();
  s.set(u"maxU", Json(maxU));
  s.set(u"perRow", Json(5));
  s.set(u"language", Json(language));
  return s;
}

Json texts(std::initializer_list<Json> items) { return Json(Json::Array(items)); }

Json table(Json headers, std::vector<Json> rows) {
  Json t = Json::object();
  t.set(u"sourceSheetName", Json(u"x"));
  t.set(u"headers", std::move(headers));
  t.set(u"rows", Json(Json::Array(std::move(rows))));
  return t;
}

const Json kHeaders = texts({u"设备类型", u"设备名称", u"机柜名称", u"开始U位", u"结束U位"});

std::vector<Text> issuesOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const InputError& e) {
    return e.issues();
  }
  return {u"<no InputError>"};
}

std::vector<Text> one(const char16_t* t) { return {t}; }

TEST(EditorTable, BlankTables) {
  struct Case {
    Language lang;
    std::vector<Text> headers;
    Text sheet;
  };
  const std::vector<Case> cases = {
      {Language::ZhCN,
       {u"设备类型", u"设备名称", u"机柜名称", u"开始U位", u"结束U位", u"型号", u"序列号", u"设备说明"},
       u"设备列表"},
      {Language::ZhTW,
       {u"設備類型", u"設備名稱", u"機櫃名稱", u"起始U位置", u"結束U位置", u"型號", u"序號", u"設備說明"},
       u"設備清單"},
      {Language::En,
       {u"Device Type", u"Device Name", u"Rack Name", u"Start U", u"End U", u"Model", u"Serial No.", u"Description"},
       u"Device List"},
  };
  for (const auto& c : cases) {
    EditorTable t = createBlankTable(c.lang);
    EXPECT_EQ(t.headers, c.headers);
    EXPECT_EQ(t.sourceSheetName, c.sheet);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0], std::vector<Text>(8));
  }
  // Written back unchanged: the header row only, which the reader calls empty.
  Json blank = editorTableToJson(createBlankTable(Language::En));
  // An unedited blank table holds one all-empty row, which is dropped on write-back, so only the
  // header row would be written and export refuses it as an empty list.
  EXPECT_EQ(issuesOf([&] { exportEditedWorkbook(blank, settings(u"en")); }),
            one(u"Equipment list is empty. Enter data from row 2."));
}

// Cell XML helpers for workbook fixtures.
std::string c(const std::string& ref, const std::string& text) {
  // The text is spliced into the XML without escaping, so fixture texts here must not contain
  // markup characters.
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
// A value-less cell with style index 1. It only resolves when the workbook is built with
// kTwoFormats, which supplies a second cellXfs entry.
std::string formatted(const std::string& ref) { return "<c r=\"" + ref + "\" s=\"1\"/>"; }
std::string row(int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }
std::string sheetData(const std::string& rows) { return "<sheetData>" + rows + "</sheetData>"; }
// Style table of two cell formats, so that s="1" in formatted() has an entry to point at.
const std::string kTwoFormats = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"49\"/></cellXfs>";

// Row 1 with the five zh-CN headers in A1 to E1, the first five columns of the blank zh-CN table.
std::string header8() {
  return row(1,
             c("A1", "设备类型") + c("B1", "设备名称") + c("C1", "机柜名称") + c("D1", "开始U位") + c("E1", "结束U位"));
}

TEST(EditorTable, ReadFailures) {
  // The zh-CN column-limit message. Values past column 64 trigger it, and so does formatting past
  // 64 in a row that has a value or in row 1.
  const std::string columnMessage = "工作表超过 64 列，无法在编辑窗口中完整显示。";
  struct Case {
    const char* name;
    std::string bytes;
    Language lang;
    std::string message;
  };
  // Row 20000 carries only row-level formatting and no cells, yet it still raises the row-limit
  // message rather than being ignored.
  std::string rowsTo20000 = header8() + row(2, c("A2", "x")) + "<row r=\"20000\" s=\"1\" customFormat=\"1\"/>";
  // Two kinds of bad input: bytes with no zip signature, and a zip signature followed by garbage.
  // Both give the same "cannot read" message in the requested language.
  const std::vector<Case> cases = {
      {"no workbook", "not a zip", Language::ZhCN,
       "无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。"},
      {"no workbook, en", "PK\x03\x04broken", Language::En,
       "Cannot read Excel file. Check that it is a valid .xlsx file and is not damaged or encrypted."},
      {"no worksheet", makeWorkbook({}), Language::En, "No editable worksheet in the Excel file."},
      {"value in column 65", makeSheetWorkbook("设备列表", sheetData(header8() + row(2, c("A2", "x") + c("BM2", "y")))),
       Language::ZhCN, columnMessage},
      {"formatted cell beyond 64 in a row with a value",
       makeSheetWorkbook("设备列表", sheetData(header8() + row(2, c("A2", "x") + formatted("BM2"))), std::nullopt,
                         kTwoFormats),
       Language::ZhCN, columnMessage},
      {"row 1 formatted beyond 64",
       makeSheetWorkbook("设备列表", sheetData(row(1, c("A1", "设备类型") + formatted("BZ1"))), std::nullopt,
                         kTwoFormats),
       Language::ZhCN, columnMessage},
      {"formatted rows down to 20000", makeSheetWorkbook("设备列表", sheetData(rowsTo20000), std::nullopt, kTwoFormats),
       Language::En, "Equipment exceeds 10000 rows. Split the file before editing."},
      {"no columns", makeSheetWorkbook("设备列表", sheetData("")), Language::En,
       "No worksheet columns. Add the standard headers first."},
  };
  // Each failure must arrive as exactly one issue, converted from UTF-8 for comparison with the
  // reader's UTF-16 texts.
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    EXPECT_EQ(issuesOf([&] { readEditorTable(bytesOf(cs.bytes), cs.lang); }), std::vector<Text>{fromUtf8(cs.message)});
  }
}

TEST(EditorTable, Reading) {
  struct Case {
    const char* name;
    std::string bytes;
    Text sheet;
    std::vector<Text> headers;
    std::vector<std::vector<Text>> rows;
  };
  // A2:B3 covers row 3, which has no cells of its own. Because every covered cell takes A2's "m",
  // row 3 is not empty and is kept, while C stays empty.
  const std::string merged = "<sheetData>" + row(1, c("A1", "a") + c("B1", "b") + c("C1", "c")) + row(2, c("A2", "m")) +
                             row(3, "") + "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A2:B3\"/></mergeCells>";
  // Together the cases show that sheet names are matched across languages, that header and cell
  // texts are trimmed (" y " becomes "y", " z " becomes "z"), and that merges are spread before
  // empty rows are dropped.
  const std::vector<Case> cases = {
      {"the inventory sheet, though not first",
       makeWorkbook({{{"Other", sheetData(row(1, c("A1", "x"))), ""},
                      {"Device List", sheetData(row(1, c("A1", " y ")) + row(2, c("A2", "1"))), ""}}}),
       u"Device List",
       {u"y"},
       {{u"1"}}},
      {"the first sheet when none is recognised",
       makeWorkbook(
           {{{"First", sheetData(row(1, c("A1", "x"))), ""}, {"Second", sheetData(row(1, c("A1", "y"))), ""}}}),
       u"First",
       {u"x"},
       {}},
      {"a merged value in every covered cell",
       makeSheetWorkbook("设备列表", merged),
       u"设备列表",
       {u"a", u"b", u"c"},
       {{u"m", u"m", u""}, {u"m", u"m", u""}}},
      {"a value a merged range covers reads as the range's, numbers as their text, gaps empty",
       makeSheetWorkbook("设备列表",
                         "<sheetData>" + row(1, c("A1", "a") + c("B1", "b") + c("C1", "c") + c("D1", "d") + c("E1", "e")) +
                             row(2, c("B2", "own") + "<c r=\"C2\"><v>7</v></c>" + c("E2", " z ")) +
                             "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A2:B2\"/></mergeCells>"),
       u"设备列表",
       {u"a", u"b", u"c", u"d", u"e"},
       {{u"", u"", u"7", u"", u"z"}}},
      {"empty rows left out, formatted rows without values ignored",
       makeSheetWorkbook(
           "设备列表",
           sheetData(row(1, c("A1", "h")) + row(2, formatted("CZ2")) + row(3, c("A3", "v")) + row(5, c("A5", " "))),
           std::nullopt, kTwoFormats),
       u"设备列表",
       {u"h"},
       {{u"v"}}},
      {"row 1 formatting widens the table",
       makeSheetWorkbook("设备列表", sheetData(row(1, formatted("C1")) + row(2, c("A2", "v"))), std::nullopt,
                         kTwoFormats),
       u"设备列表",
       {u"", u"", u""},
       {{u"v", u"", u""}}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    // Called without a language, so failures would use the reader's default language; the cases
    // here are not expected to fail.
    EditorTable t = readEditorTable(bytesOf(cs.bytes));
    EXPECT_EQ(t.sourceSheetName, cs.sheet);
    EXPECT_EQ(t.headers, cs.headers);
    EXPECT_EQ(t.rows, cs.rows);
  }
}

// A first row of formatting alone may reach beyond 64 columns: the table is
// that wide, its headers empty, and only writing it back is refused; a table
// beyond what an editor holds (10,000 rows of 64 texts) is the column message.
TEST(EditorTable, FirstRowFormattingBeyond64Columns) {
  // Builds a sheet whose row 1 holds only formatting reaching lastFormatted. Each of the valueRows
  // rows after it has "v" in column A and "1" in column E.
  auto sheet = [](const std::string& lastFormatted, int valueRows) {
    std::string rows = row(1, formatted(lastFormatted));
    for (int r = 2; r < 2 + valueRows; ++r) rows += row(r, c("A" + std::to_string(r), "v") + c("E" + std::to_string(r), "1"));
    return makeSheetWorkbook("设备列表", sheetData(rows), std::nullopt, kTwoFormats);
  };
  // BR is column 2×26+18 = 70. The table widens to 70 empty headers, and every row pads to 70 with
  // only A and E filled.
  EditorTable t = readEditorTable(bytesOf(sheet("BR1", 2)), Language::En);
  EXPECT_EQ(t.headers, std::vector<Text>(70));
  ASSERT_EQ(t.rows.size(), 2u);
  std::vector<Text> expected(70);
  expected[0] = u"v";
  expected[4] = u"1";
  EXPECT_EQ(t.rows[1], expected);
  // Reading accepted 70 columns, but write-back holds the table to 64 headers and refuses with the
  // size-limit message.
  EXPECT_EQ(issuesOf([&] { exportEditedWorkbook(editorTableToJson(t), settings(u"en")); }),
            one(u"Edited table exceeds the supported row or column limit."));

  // XFD is column 16,384. 39 value rows × 16,384 = 638,976 cells fit within 10,000 × 64 = 640,000.
  // 40 rows make 655,360 and are refused; the header row is not counted.
  EXPECT_EQ(readEditorTable(bytesOf(sheet("XFD1", 39))).rows.size(), 39u);
  EXPECT_EQ(issuesOf([&] { readEditorTable(bytesOf(sheet("XFD1", 40)), Language::En); }),
            one(u"Worksheet exceeds 64 columns supported by the editor."));
}

// Rows 2 to 10,001 give exactly 10,000 data rows, the largest count accepted. The formatting-only
// row at 20,000 in ReadFailures shows one more is refused.
TEST(EditorTable, TenThousandRowsPass) {
  std::string rows = header8();
  for (int r = 2; r <= 10001; ++r) rows += row(r, c("A" + std::to_string(r), "v"));
  EditorTable t = readEditorTable(bytesOf(makeSheetWorkbook("设备列表", sheetData(rows))));
  EXPECT_EQ(t.rows.size(), 10000u);
  EXPECT_EQ(t.headers.size(), 5u);
}

TEST(EditorTable, WriteBackFailures) {
  // One valid five-field row: type, name, rack, Start U 1 and End U 2.
  const Json ok = texts({u"服务器", u"web", u"A1", u"1", u"2"});
  Json badSettings = settings(u"en");
  // perRow 11 makes the settings invalid. The expected issues are whatever validateSettings
  // reports for them, so write-back checks settings with exactly those rules.
  badSettings.set(u"perRow", Json(11));
  // 10,001 rows, all empty but the first. Empty rows still count toward the 10,000-row limit even
  // though they are dropped from the written sheet.
  std::vector<Json> tenThousandOne(10001, texts({}));
  tenThousandOne[0] = ok;
  // 65 headers, one past the 64-column limit.
  std::vector<Json> manyHeaders(65, Json(u"h"));
  struct Case {
    const char* name;
    Json table;
    Json settings;
    std::vector<Text> issues;
  };
  const std::vector<Case> cases = {
      {"settings", table(kHeaders, {ok}), badSettings, validateSettings(badSettings)},
      {"no record", Json(u"table"), settings(u"en"), one(u"Invalid editor data. Reopen the editor.")},
      {"headers no list", table(Json(u"h"), {ok}), settings(u"en"), one(u"Invalid editor data. Reopen the editor.")},
      {"rows missing",
       [] {
         // Has headers but no "rows" key, so the JSON is refused as invalid editor data rather
         // than as an empty table.
         Json t = Json::object();
         t.set(u"headers", kHeaders);
         return t;
       }(),
       settings(u"en"), one(u"Invalid editor data. Reopen the editor.")},
      {"no header", table(texts({}), {}), settings(u"en"),
       one(u"Edited table exceeds the supported row or column limit.")},
      {"65 headers", table(Json(Json::Array(manyHeaders)), {}), settings(u"en"),
       one(u"Edited table exceeds the supported row or column limit.")},
      {"10001 rows", table(kHeaders, tenThousandOne), settings(u"en"),
       one(u"Edited table exceeds the supported row or column limit.")},
      {"row no list", table(kHeaders, {ok, Json(u"row")}), settings(u"en"),
       one(u"Edited columns do not match. Reopen the editor.")},
      {"row too long", table(kHeaders, {texts({u"a", u"b", u"c", u"1", u"1", u"extra"})}), settings(u"zh-TW"),
       one(u"編輯資料欄數不符，請重新開啟編輯視窗。")},
      {"inventory rules, rows of the rebuilt sheet",
       table(kHeaders, {ok, texts({u"", u"", u""}), texts({u"服务器", u"db", u"A1", u"0", u"1"})}), settings(u"en"),
       one(u"Row 3: invalid U range 0–1; require 1 ≤ Start U ≤ End U ≤ 42.")},
      {"digits only become numbers",
       table(kHeaders, {texts({u"a", u"b", u"c", u"7.0", u"+7"}), texts({u"a", u"b", u"c", u"1e1", u"７"})}),
       settings(u"en"),
       {u"Row 2: Start U must be a positive integer.", u"Row 2: End U must be a positive integer.",
        u"Row 3: Start U must be a positive integer.", u"Row 3: End U must be a positive integer."}},
      // The user's own data is refused, never cut, when a cell cannot hold it.
      {"a cell of 32,768 code units",
       table(kHeaders, {ok, texts({u"服务器", Json(Text(32768, u'n')), u"A2", u"1", u"1"})}), settings(u"en"),
       one(u"Row 3: Device Name exceeds 32767 characters, more than an Excel cell holds.")},
      {"a header of 32,768 code units",
       table(texts({u"设备类型", u"设备名称", u"机柜名称", u"开始U位", u"结束U位", Json(Text(32768, u'h'))}), {ok}),
       settings(u"zh-CN"),
       one((u"第 1 行：" + Text(200, u'h') + u"…超过 32767 个字符，Excel 单元格无法保存。").c_str())},
      {"101 cells too long: capped",
       table(kHeaders, std::vector<Json>(101, texts({Json(Text(40000, u't')), u"d", u"A1", u"1", u"1"}))),
       settings(u"en"),
       [] {
         // Rows 2 to 101 are the first 100 of the 101 failing rows. The 101st row's issue is
         // replaced by the cap notice, so the list holds 101 entries.
         std::vector<Text> issues;
         for (int r = 2; r <= 101; ++r)
           issues.push_back(u"Row " + asciiText(std::to_string(r)) +
                            u": Device Type exceeds 32767 characters, more than an Excel cell holds.");
         issues.push_back(u"More than 100 errors; showing the first 100.");
         return issues;
       }()},
      {"characters the file cannot hold are gone before checking",
       table(kHeaders, {texts({u"服务器", u"\u0001\u0002", u"A1", u"1", u"1"})}), settings(u"en"),
       one(u"Row 2: Device Name is required.")},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    // Every failure case is thrown by buildEditedWorkbook itself, before any bytes are written.
    EXPECT_EQ(issuesOf([&] { buildEditedWorkbook(cs.table, cs.settings); }), cs.issues);
  }
}

TEST(EditorTable, WrittenSheet) {
  // Headers mix English and zh-TW names for known columns with a custom header and an empty one.
  // The last one only becomes a duplicate of "Rack" once its control character is stripped.
  Json headers =
      texts({u"Rack", u"设备类型", u"Device Name", u"起始U位置", u"End U", u"Notes col", u"", u"机柜名称\u0007"});
  // Row cells cover padded text, leading-zero digits, a JSON number, null, a short all-empty row
  // and a boolean.
  Json t = table(headers, {texts({u"A1", u" 服务器 ", u"web", u"007", u"0008", Json(12.5), nullptr}),
                           texts({u"", u"", u"", u""}), texts({u"A1", u"Server", u"db", u"9", u"9", Json(true)})});
  // Two rack columns: the reader refuses the duplicate, so check the written workbook
  // through buildEditedWorkbook's parts before validation fails.
  EXPECT_EQ(issuesOf([&] { buildEditedWorkbook(t, settings()); }), one(u"第 1 行：“机柜名称”列重复。"));

  // Dropping the duplicate rack header leaves seven headers, and the first row's seven values line
  // up with them.
  headers.asArray().pop_back();
  t.set(u"headers", headers);
  BuiltWorkbook built = buildEditedWorkbook(t, settings());
  // Known headers are rewritten to the zh-CN names of the default settings, even when entered in
  // English or zh-TW. Custom and empty headers are kept as entered.
  EXPECT_EQ(built.workbook.headers,
            (std::vector<Text>{u"机柜名称", u"设备类型", u"设备名称", u"开始U位", u"结束U位", u"Notes col", u""}));
  // Four-unit names give max(14, 2×4+6) = 14. "Notes col" has 9 units, giving 2×9+6 = 24.
  EXPECT_EQ(built.workbook.widths, (std::vector<double>{14, 14, 14, 14, 14, 24, 14}));
  ASSERT_EQ(built.workbook.rows.size(), 2u) << "the empty row is dropped";
  const auto& first = built.workbook.rows[0];
  EXPECT_EQ(first[1].text, u"服务器");
  // "007" and "0008" hold only digits, so they are written as the numbers 7 and 8.
  EXPECT_EQ(first[3].kind, EditedCell::Kind::Number);
  EXPECT_EQ(first[3].number, 7);
  EXPECT_EQ(first[4].number, 8);
  // Non-string JSON values become their text ("12.5", "true"); null becomes a cell with no value.
  EXPECT_EQ(first[5].text, u"12.5");
  EXPECT_EQ(first[6].kind, EditedCell::Kind::None);
  EXPECT_EQ(built.workbook.rows[1][5].text, u"true");
  ASSERT_EQ(built.data.devices.size(), 2u);
  EXPECT_EQ(built.data.devices[1].sourceRow, 3) << "rows of the rebuilt sheet";

  std::vector<std::uint8_t> bytes = writeEditedWorkbook(built.workbook);
  testing::PackageView v(bytes);
  testing::SheetData s = v.sheet(1);
  EXPECT_EQ(s.childOrder(), (std::vector<std::string>{"sheetViews", "sheetFormatPr", "cols", "sheetData"}));
  EXPECT_NE(s.first("pane"), nullptr);
  // Only the header row gets an explicit height; data rows carry no ht attribute.
  EXPECT_EQ(s.rowHeights["1"], "28");
  EXPECT_EQ(s.rowHeights.count("2"), 0u);
  // Header cells take their fill, font colour and font name from the header style.
  EXPECT_EQ(v.fill(s, "A1"), "FF1B2C47");
  EXPECT_EQ(v.font(s, "A1").at("color"), "FFFFFFFF");
  EXPECT_EQ(v.font(s, "A1").at("name"), "Microsoft YaHei");
  EXPECT_EQ(v.xf(s, "A1").at("alignment.vertical"), "center");
  EXPECT_EQ(v.xf(s, "A1").count("alignment.horizontal"), 0u);
  EXPECT_EQ(s.cells.count("G1"), 0u) << "an empty header leaves its cell empty";
  // A missing s attribute also reads as "0" in CellView, so this holds whether the writer omits
  // the style or writes 0.
  EXPECT_EQ(s.cells["A2"].style, "0") << "data cells carry no format";
  // An empty type with a value means a numeric cell: the 7 written from "007".
  EXPECT_EQ(s.cells["D2"].type, "");
  EXPECT_EQ(v.value(s, "D2"), "7");
  // The third editor row becomes sheet row 3 once the empty row is dropped, and its rack "A1" is
  // written as a shared string.
  EXPECT_EQ(v.value(s, "A3"), "A1");
  const std::string& core = v.part("docProps/core.xml");
  EXPECT_NE(core.find("<cp:lastModifiedBy>Unknown</cp:lastModifiedBy>"), std::string::npos);
  std::vector<std::string> sheets;
  // The written workbook must contain exactly one sheet, named in the settings' language.
  for (const auto& el : testing::parseElements(v.part("xl/workbook.xml")))
    if (el.name == "sheet") sheets.push_back(el.attr("name"));
  EXPECT_EQ(sheets, std::vector<std::string>{"设备列表"});

  // Read by the import with the same settings: the same inventory.
  InventoryData again = importInventory(bytes, settings());
  // Comparing the JSON text checks every field of both inventories in one step.
  EXPECT_EQ(writeJson(inventoryToJson(again)), writeJson(inventoryToJson(built.data)));
}

TEST(EditorTable, HeaderWidths) {
  // min(42, max(14, 2 × length + 6)) of the written header, in UTF-16 code units.
  const std::vector<std::pair<Text, double>> cases = {
      {u"abcdefgh", 22},    {u"x", 14},           {u"abcd", 14},  {u"abcde", 16},
      {Text(18, u'x'), 42}, {Text(40, u'x'), 42}, {u"😀😀😀😀😀", 26}, {u"", 14}};
  // Cases: "abcde" has 5 units, so 2×5+6 = 16. Eighteen units give 42 and are capped there. The
  // five emoji are 10 UTF-16 units, giving 26, not 16.
  for (const auto& [header, width] : cases) {
    Json full = table(texts({u"设备类型", u"设备名称", u"机柜名称", u"开始U位", u"结束U位", Json(header)}),
                      {texts({u"a", u"b", u"c", u"1", u"1"})});
    EXPECT_EQ(buildEditedWorkbook(full, settings()).workbook.widths.back(), width) << toUtf8(header);
  }
  // Known headers are sized by their name in the settings' language.
  Json en = table(texts({u"Device Type", u"Device Name", u"Rack Name", u"Start U", u"End U"}),
                  {texts({u"a", u"b", u"c", u"1", u"1"})});
  // English names: "Device Type" has 11 units giving 28, "Rack Name" 9 gives 24, "Start U" 7 gives
  // 20, "End U" 5 gives 16. Under zh-CN the same headers become four-unit names, all 14.
  EXPECT_EQ(buildEditedWorkbook(en, settings(u"en")).workbook.widths, (std::vector<double>{28, 28, 24, 20, 16}));
  EXPECT_EQ(buildEditedWorkbook(en, settings(u"zh-CN")).workbook.widths, (std::vector<double>{14, 14, 14, 14, 14}));
}

TEST(EditorTable, LimitsOfSize) {
  // The size limit of 20,971,520 bytes (20 × 1024 × 1024) is inclusive.
  EXPECT_TRUE(editedWorkbookFits(20'971'520));
  EXPECT_FALSE(editedWorkbookFits(20'971'521));
  {
    // The fast level's larger bytes never refuse a table that the default level fits.
    std::vector<Json> many;
    // 400 rows whose host names vary from row to row, so the two writer levels give packages of
    // different sizes.
    for (int i = 1; i <= 400; ++i)
      many.push_back(texts({u"服务器", Json(u"host-" + asciiText(std::to_string(i * 7919 % 1000))), Json(u"R" + asciiText(std::to_string(i))), u"1", u"1"}));
    // maxU is raised to 60; all rows use U 1 to 1, so every row validates.
    const EditedWorkbook w = buildEditedWorkbook(table(kHeaders, many), settings(u"zh-CN", 60)).workbook;
    // The writer's default level gives the larger package, and the call with 6 gives the smaller
    // one; the assertion makes the ordering a precondition of the checks below.
    const std::size_t fast = writeEditedWorkbook(w).size(), small = writeEditedWorkbook(w, 6).size();
    ASSERT_LT(small, fast);
    // writeEditedWorkbookWithin returns the default-level bytes when they fit the limit, falls
    // back to level 6 when only those fit, and returns an empty buffer when neither does.
    EXPECT_EQ(writeEditedWorkbookWithin(w, fast).size(), fast);
    EXPECT_EQ(writeEditedWorkbookWithin(w, fast - 1).size(), small);
    EXPECT_TRUE(writeEditedWorkbookWithin(w, small - 1).empty());
  }
  // 10,000 rows pass the size test even when most are empty; shorter rows are fine.
  std::vector<Json> rows(10000, texts({}));
  rows[0] = texts({u"服务器", u"web", u"A1", u"1"});
  // The fifth field is appended separately, so rows[0] still ends up as a full five-field row.
  rows[0].asArray().push_back(Json(u"1"));
  rows[9999] = texts({u"服务器", u"db", u"A1", u"2", u"3"});
  ExportedWorkbook out = exportEditedWorkbook(table(kHeaders, rows), settings());
  EXPECT_EQ(out.data.devices.size(), 2u);
  // The 9,998 empty rows between are dropped, so the last editor row becomes sheet row 3.
  EXPECT_EQ(out.data.devices[1].sourceRow, 3);
}

TEST(EditorTable, RoundTripThroughTheEditor) {
  Json t =
      table(texts({u"设备类型", u"设备名称", u"机柜名称", u"开始U位", u"结束U位", u"型号", u"序列号", u"设备说明"}),
            {texts({u"服务器", u"web", u"007", u"1", u"2", u"R760", u"123", u"line one\nline two"}),
             texts({u"Custom", u"a\tb", u"007", u"5", u"5", u"", u"", u"  spaced  "})});
  // English settings rename the zh-CN headers to English names and name the sheet "Device List".
  ExportedWorkbook out = exportEditedWorkbook(t, settings(u"en"));
  EditorTable back = readEditorTable(out.buffer, Language::En);
  EXPECT_EQ(back.sourceSheetName, u"Device List");
  EXPECT_EQ(back.headers, (std::vector<Text>{u"Device Type", u"Device Name", u"Rack Name", u"Start U", u"End U",
                                             u"Model", u"Serial No.", u"Description"}));
  // Rack "007" stays text (only U columns become numbers), padding is trimmed, and tab and newline
  // survive.
  EXPECT_EQ(back.rows, (std::vector<std::vector<Text>>{
                           {u"服务器", u"web", u"007", u"1", u"2", u"R760", u"123", u"line one\nline two"},
                           {u"Custom", u"a\tb", u"007", u"5", u"5", u"", u"", u"spaced"}}));
  InventoryData imported = importInventory(out.buffer, settings(u"en"));
  EXPECT_EQ(writeJson(inventoryToJson(imported)), writeJson(inventoryToJson(out.data)));
  EXPECT_EQ(imported.racks.size(), 1u);
  // Both devices share rack "007", so the import finds exactly one rack.
  EXPECT_EQ(imported.racks[0].name, u"007");
}

// The forms a read table and an exported workbook cross to the page in:
// words, then the texts one after another, each text's end in the words.
std::vector<std::uint32_t> wireWords(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  // Words are copied in host byte order; bytes must hold at least from + count × 4 bytes.
  std::vector<std::uint32_t> words(count);
  std::memcpy(words.data(), bytes.data() + from, count * 4);
  return words;
}

TEST(EditorTable, WireForms) {
  EditorTable t;
  t.sourceSheetName = u"表";
  t.headers = {u"a", u""};
  // Seven texts in all: the sheet name, two headers and four cells, one of which holds a lone high
  // surrogate.
  t.rows = {{Text(u"x\xD800"), u""}, {u"", u"yz"}};
  const std::vector<std::uint8_t> wire = editorTableWire(t);
  const auto words = wireWords(wire, 0, kTableWireHeaderWords + 7);
  // The first five words are the header: 2, 2, then 6 UTF-16 units in total, then the byte offset
  // of the text area just past the seven end words, then the lone-surrogate flag. The seven
  // cumulative ends follow: 表 ends at 1, "a" at 2, "" at 2, "x\xD800" at 4, two empties at 4, "yz"
  // at 6.
  EXPECT_EQ(words, (std::vector<std::uint32_t>{2, 2, 6, (kTableWireHeaderWords + 7) * 4, kWireLoneSurrogate, 1, 2, 2,
                                               4, 4, 4, 6}));
  // Texts sit back to back in order: sheet name, headers, then cells row by row.
  EXPECT_EQ(Text(reinterpret_cast<const char16_t*>(wire.data() + words[3]), 6), Text(u"表ax\xD800" u"yz"));
  // Byte 16 is word 4, the lone-surrogate flag, which is zero for a blank table.
  EXPECT_EQ(wireWords(editorTableWire(createBlankTable()), 16, 1)[0], 0u) << "no lone surrogate";
  t.rows[1].pop_back();
  // A row shorter than the headers cannot be laid out this way, so the wire encoder throws instead
  // of padding.
  EXPECT_THROW(editorTableWire(t), std::logic_error);

  ExportedWorkbook exported = exportEditedWorkbook(
      table(texts({u"设备类型", u"设备名称", u"机柜名称", u"开始U位", u"结束U位"}), {texts({u"服务器", u"web", u"A1", u"1", u"2"})}),
      settings());
  const std::vector<std::uint8_t> both = exportedWorkbookWire(exported);
  // Word 0 is the workbook's byte length; the package bytes start at kExportedWireHead.
  const std::size_t length = wireWords(both, 0, 1)[0];
  ASSERT_EQ(length, exported.buffer.size());
  EXPECT_TRUE(std::equal(exported.buffer.begin(), exported.buffer.end(), both.begin() + kExportedWireHead));
  // The inventory wire starts after the package, padded up to a multiple of 4. For example, a
  // length of 1,001 puts it 1,004 bytes past the head.
  const std::size_t at = kExportedWireHead + (length + 3) / 4 * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(both.begin() + static_cast<std::ptrdiff_t>(at), both.end()), inventoryWire(exported.data));
}

// A saved text reads back as it was validated, through the editor's reader
// and through the import: a surrogate without its pair kept (as its escape),
// a literal escape as itself, and the control characters the file cannot
// hold gone before the entry is trimmed and checked. Each part of the saved
// workbook is well-formed.
TEST(EditorTable, SavedTextsReadBackAsValidated) {
  struct Case {
    Text entered, saved;
  };
  const std::vector<Case> cases = {
      {Text(u"a\xD800"
            u"b"),
       Text(u"a\xD800"
            u"b")},
      {Text(u"a\xDC00"
            u"b"),
       Text(u"a\xDC00"
            u"b")},
      {Text(u"\xDC00\xD800"), Text(u"\xDC00\xD800")},
      {Text(u"z\xD83D"), Text(u"z\xD83D")},
      {Text(u"\xD83D_xDE00_"), Text(u"\xD83D_xDE00_")},
      {u"p\U0001F600", u"p\U0001F600"},
      {u"_x0041_", u"_x0041_"},
      {u"_x005F_x0041_", u"_x005F_x0041_"},
      {u"_x004a_", u"_x004a_"},
      {Text(u"_x0041\xDC00"), Text(u"_x0041\xDC00")},
      {u"a\u0001b\u001F\u007F\uFFFEc", u"abc"},
      {u"_x0041\u0001_", u"_x0041_"},
      {u"\u0001 x\ty \u0002", u"x\ty"},
      {Text(u"\xD83D\u0001\xDE00"), u"\U0001F600"},
  };
  // The last header is the first case's text with a BEL appended. It must read back as that case's
  // saved text, with the BEL removed and the lone surrogate kept.
  const Json headers =
      Json(Json::Array{Json(u"设备类型"), Json(u"设备名称"), Json(u"机柜名称"), Json(u"开始U位"), Json(u"结束U位"),
                       Json(u"型号"), Json(u"序列号"), Json(u"设备说明"), Json(cases[0].entered + u"\u0007")});
  std::vector<Json> rows;
  std::vector<std::vector<Text>> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Text& t = cases[i].entered;
    const Text& w = cases[i].saved;
    // The U columns get the row number as text (1 to 14), so every row passes the range check and
    // only the text columns are under test.
    const Text u = numberToText(static_cast<double>(i + 1));
    rows.push_back(Json(Json::Array{Json(t), Json(t), Json(t), Json(u), Json(u), Json(t), Json(t), Json(t), Json(t)}));
    expected.push_back({w, w, w, u, u, w, w, w, w});
  }
  ExportedWorkbook out = exportEditedWorkbook(table(headers, rows), settings(u"en"));
  testing::PackageView view(out.buffer);
  // parseElements records a test failure for any part that is not well-formed.
  for (const std::string& name : view.partNames()) testing::parseElements(view.part(name));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(toUtf8(cases[i].saved));
    EXPECT_EQ(out.data.devices.at(i).name, cases[i].saved) << "the inventory holds what was validated";
  }
  EditorTable back = readEditorTable(out.buffer, Language::En);
  EXPECT_EQ(back.headers.back(), cases[0].saved);
  EXPECT_EQ(back.rows, expected);
  InventoryData imported = importInventory(out.buffer, settings(u"en"));
  EXPECT_EQ(writeJson(inventoryToJson(imported)), writeJson(inventoryToJson(out.data)));

  // A full cell of them: seven times as long in the file, still one cell's
  // worth to a reader; a control character more is dropped, not counted.
  const Text full(kMaxCellTextUnits, u'\xDC00');
  ExportedWorkbook big = exportEditedWorkbook(
      table(kHeaders,
            {Json(Json::Array{Json(u"服务器"), Json(full + u"\u0001"), Json(u"A1"), Json(u"1"), Json(u"1")})}),
      settings(u"en"));
  EXPECT_EQ(readEditorTable(big.buffer, Language::En).rows.at(0).at(1), full);
}

}  // namespace
}  // namespace qv
