// importInventory end to end over packages made by code: the stages in
// their order, the cannot-read message for every kind of bad file, and the
// inventory that a real sheet gives. The sheet rules themselves are pinned
// by tests/cases/reader.json, which both builds run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "inventory/editor_table.h"
#include "inventory/inventory_json.h"
#include "inventory/inventory_reader.h"
#include "inventory/inventory_wire.h"
#include "ooxml/zip_reader.h"
#include "routines/routines.h"
#include "tests/native/workbook_fixture.h"

// Cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qv {
namespace {

using testing::bytesOf;
using testing::makeSheetWorkbook;

// Same settings shape as the example-workbook tests, but the language is given as its tag string.
Json settings(const char* language, int maxU = 42) {
  Json s = Json::object();
  s.set(u"maxU", Json(maxU));
  s.set(u"perRow", Json(5));
  s.set(u"language", Json(fromUtf8(language)));
  return s;
}

// Returns the import's issues as UTF-8 strings, or an empty list when the import succeeds. Any
// other exception type propagates and fails the test.
std::vector<std::string> issuesOf(const std::string& package, const Json& s) {
  try {
    importInventory(bytesOf(package), s);
  } catch (const InputError& e) {
    std::vector<std::string> out;
    for (const auto& i : e.issues()) out.push_back(toUtf8(i));
    return out;
  }
  return {};
}

// An inline-string cell, so the fixtures need no shared-strings part; text is inserted without
// escaping.
std::string cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
std::string num(const std::string& ref, int v) { return "<c r=\"" + ref + "\"><v>" + std::to_string(v) + "</v></c>"; }

// The five required zh-CN headers on row 1, in columns A–E.
const std::string kHeader = "<row r=\"1\">" + cell("A1", "设备类型") + cell("B1", "设备名称") + cell("C1", "机柜名称") +
                            cell("D1", "开始U位") + cell("E1", "结束U位") + "</row>";
// One sound device: a server named db01 in rack A01 at U1–2 on row 2.
const std::string kValidSheet =
    "<sheetData>" + kHeader + "<row r=\"2\">" + cell("A2", "服务器") + cell("B2", "db01") + cell("C2", "A01") +
    num("D2", 1) + num("E2", 2) + "</row></sheetData>";

// Indexed like kLanguages and, in EveryUnreadableFileGivesTheCannotReadMessage, like
// static_cast<Language>(lang). The three orders must therefore agree.
const char* kCannotRead[] = {
    "无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。",
    "無法讀取 Excel 檔案。請確認檔案是有效的 .xlsx 格式，且未損毀或加密。",
    "Cannot read Excel file. Check that it is a valid .xlsx file and is not damaged or encrypted.",
};
const char* kLanguages[] = {"zh-CN", "zh-TW", "en"};

// Each level costs 7 bytes ("<a>" plus "</a>"), so one million levels reserve 7 MB up front.
std::string deeplyNested(std::size_t depth) {
  std::string s;
  s.reserve(depth * 7);
  for (std::size_t i = 0; i < depth; ++i) s += "<a>";
  for (std::size_t i = 0; i < depth; ++i) s += "</a>";
  return s;
}

// A raw deflate stream of `mebibytes` MiB of blanks: one flushed block of
// 1 MiB, repeated (a full flush makes each block stand alone), then the end.
std::string blankDeflate(std::size_t mebibytes) {
  // Negative window bits give a raw deflate stream with no zlib header or trailer, the form zip
  // method 8 stores.
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string chunk(std::size_t{1} << 20, ' ');
  // Makes one deflate call into a buffer of 1% of the input plus 1 KiB, which is enough for
  // blanks, and keeps only the bytes written.
  auto run = [&](const std::string& in, int flush) {
    std::string out(in.size() / 100 + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  // A full flush ends the block on a byte boundary and drops the history. One compressed mebibyte
  // can then be repeated and still decode as a valid stream.
  const std::string block = run(chunk, Z_FULL_FLUSH);
  std::string stream;
  for (std::size_t i = 0; i < mebibytes; ++i) stream += block;
  // An empty finish call adds the final block, so the stream ends properly after all the copies.
  stream += run(std::string(), Z_FINISH);
  deflateEnd(&z);
  return stream;
}

// A workbook whose one sheet inflates to 4 GiB from about 4 MiB, with its
// directory telling the truth about that size or claiming a small one.
std::string zipBomb(bool honest) {
  testing::FixtureEntry bomb;
  bomb.name = "xl/worksheets/sheet1.xml";
  // 4096 blocks of 1 MiB give the 4 GiB sheet.
  bomb.stored = blankDeflate(4096);
  bomb.method = 8;
  bomb.crc = 0;
  // The directory states either the true 4 GiB or a size of 100000 bytes.
  bomb.uncompressedSize = honest ? std::uint64_t{4} << 30 : 100'000;
  // Just the three parts import needs to reach the sheet: package relationships to the workbook,
  // the workbook naming the inventory sheet, and its relationship to the sheet part.
  return testing::makeZip({testing::part("_rels/.rels", std::string("<Relationships xmlns=\"p\"><Relationship Id=\"a\" Type=\"") +
                                                            testing::kRelTypes + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"),
                           testing::part("xl/workbook.xml", std::string("<workbook xmlns:r=\"") + testing::kRelNs +
                                                                "\"><sheets><sheet name=\"设备列表\" r:id=\"s\"/></sheets></workbook>"),
                           testing::part("xl/_rels/workbook.xml.rels",
                                         std::string("<Relationships xmlns=\"p\"><Relationship Id=\"s\" Type=\"") +
                                             testing::kRelTypes + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"),
                           bomb});
}

TEST(ImportInventory, ReadsAValidWorkbook) {
  // The sheet is named in English here, yet the zh-CN headers are accepted, and the device keeps
  // its sheet row as sourceRow.
  InventoryData data = importInventory(bytesOf(makeSheetWorkbook("Device List", kValidSheet)), settings("en"));
  ASSERT_EQ(data.devices.size(), 1u);
  EXPECT_EQ(data.devices[0].name, u"db01");
  EXPECT_EQ(data.devices[0].sourceRow, 2);
  ASSERT_EQ(data.racks.size(), 1u);
  EXPECT_EQ(data.racks[0].devices, std::vector<std::size_t>{0});
}

TEST(ImportInventory, SettingsAreCheckedBeforeTheBytes) {
  Json bad = settings("en", 61);
  // "no zip" would give the cannot-read message if the bytes were looked at, so getting the
  // settings message proves settings are checked first.
  EXPECT_EQ(issuesOf("no zip", bad), std::vector<std::string>{"Rack capacity must be an integer from 1 to 60."});
  // maxU as stored settings may hold it: text converted by the settings rule.
  Json text = settings("en");
  // Padded hex text for 60. Because the U55–60 device imports with it but fails with maxU 42, the
  // text must be read as 60.
  text.set(u"maxU", Json(Text(u" 0x3C ")));
  std::string tall = "<sheetData>" + kHeader + "<row r=\"2\">" + cell("A2", "服务器") + cell("B2", "x") + cell("C2", "A") +
                     num("D2", 55) + num("E2", 60) + "</row></sheetData>";
  EXPECT_EQ(importInventory(bytesOf(makeSheetWorkbook("设备列表", tall)), text).devices.size(), 1u);
  EXPECT_EQ(issuesOf(makeSheetWorkbook("设备列表", tall), settings("en", 42)),
            std::vector<std::string>{"Row 2: invalid U range 55–60; require 1 ≤ Start U ≤ End U ≤ 42."});
}

// The valid workbook with its sheet in UTF-16, broken: a code unit put into
// the first text, or without one the last byte cut off.
std::string inUtf16Sheet(const std::string& sheetData, std::optional<char16_t> inserted) {
  // Every part is written as UTF-16LE with a byte-order mark, and only the worksheet part is then
  // damaged.
  testing::WorkbookParts parts{{testing::SheetPart{"设备列表", sheetData, ""}}};
  parts.encode = [inserted](const std::string& xml) {
    std::string bytes = testing::utf16Part(xml, false, true);
    if (xml.find("<worksheet") == std::string::npos) return bytes;
    // Dropping one byte leaves an odd byte count, which cannot be whole UTF-16 code units.
    if (!inserted) return bytes.substr(0, bytes.size() - 1);
    // "<t>" in UTF-16LE is each ASCII byte followed by a zero byte, 6 bytes in all. The unit goes
    // right after it, low byte first.
    const std::size_t at = bytes.find(std::string("<\0t\0>\0", 6)) + 6;
    return bytes.insert(at, std::string{char(*inserted & 0xFF), char(*inserted >> 8)});
  };
  return testing::makeWorkbook(parts);
}

// The valid workbook with a second, different copy of its sheet's part
// under `name` (the first copy's name, maybe in other case) after it.
std::string twoCopiesOfTheSheet(const std::string& name) {
  // Rebuilds the good package entry by entry and appends a second sheet part holding only the
  // header row. If opening or reading fails, the result is an empty string.
  const std::string good = makeSheetWorkbook("设备列表", kValidSheet);
  std::vector<testing::FixtureEntry> entries;
  ZipArchive zip;
  if (zip.open(bytesOf(good))) return {};
  for (const ZipEntry& e : zip.entries()) {
    std::string data;
    if (readWholeEntry(zip, e, data, 1 << 20)) return {};
    entries.push_back(testing::part(e.name, data));
  }
  entries.push_back(testing::part(name, testing::worksheetXml("<sheetData>" + kHeader + "</sheetData>")));
  return testing::makeZip(entries);
}

TEST(ImportInventory, EveryUnreadableFileGivesTheCannotReadMessage) {
  const std::string good = makeSheetWorkbook("设备列表", kValidSheet);
  // The compound-file signature padded with zeros to 8 KiB, the form the "encrypted (OLE)" case
  // stands for.
  std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  ole.resize(8192, '\0');
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"no zip", "PK but not really a zip file"},
      {"empty", ""},
      {"truncated", good.substr(0, good.size() - 30)},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"encrypted (OLE)", ole},
      {"malformed sheet", makeSheetWorkbook("设备列表", "<sheetData><row r=\"1\"><c></row></sheetData>")},
      {"nested a million deep", makeSheetWorkbook("设备列表", "<sheetData/>" + deeplyNested(1'000'000))},
      {"overlapping merges",
       makeSheetWorkbook("设备列表", kValidSheet + "<mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B2:C3\"/></mergeCells>")},
      {"zip bomb", zipBomb(true)},
      {"zip bomb that hides its size", zipBomb(false)},
      {"a surrogate without its pair in a UTF-16 sheet", inUtf16Sheet(kValidSheet, 0xD800)},
      {"a low surrogate alone in a UTF-16 sheet", inUtf16Sheet(kValidSheet, 0xDC00)},
      {"a UTF-16 sheet of an odd number of bytes", inUtf16Sheet(kValidSheet, std::nullopt)},
      {"the sheet's part twice", twoCopiesOfTheSheet("xl/worksheets/sheet1.xml")},
      {"the sheet's part twice, its name in other case", twoCopiesOfTheSheet("xl/Worksheets/SHEET1.xml")},
  };
  // Every case must give exactly one issue in each language: that language's cannot-read message.
  // readEditorTable must throw the same message as its first issue.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int lang = 0; lang < 3; ++lang) {
      EXPECT_EQ(issuesOf(c.bytes, settings(kLanguages[lang])), std::vector<std::string>{kCannotRead[lang]});
      // The editor's table reads the same packages.
      try {
        readEditorTable(bytesOf(c.bytes), static_cast<Language>(lang));
        ADD_FAILURE() << "read as a table";
      } catch (const InputError& e) {
        EXPECT_EQ(toUtf8(e.issues().at(0)), kCannotRead[lang]);
      }
    }
  }
  // Only the inventory sheet is read: what another sheet holds, sound or not, does not matter.
  const std::string otherBroken = testing::makeWorkbook(
      {{testing::SheetPart{"Other", "<mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"A2\"/></mergeCells>", ""},
        testing::SheetPart{"设备列表", kValidSheet, ""}, testing::SheetPart{"Notes", "<sheetData><row>", ""}}});
  EXPECT_EQ(importInventory(bytesOf(otherBroken), settings("en")).devices.size(), 1u);
}

TEST(ImportInventory, WorkbooksWithoutAnInventorySheet) {
  // The English message is expected under English settings, whether the package is a workbook with
  // no inventory sheet or a word-processing package with no workbook at all.
  const std::vector<std::string> notFound = {"Equipment sheet not found. Name it \"Equipment List\", \"设备列表\" or \"設備列表\"."};
  EXPECT_EQ(issuesOf(makeSheetWorkbook("Sheet1", kValidSheet), settings("en")), notFound);
  const std::string docx = testing::makeZip(
      {testing::part("_rels/.rels", std::string("<Relationships xmlns=\"p\"><Relationship Id=\"r\" Type=\"") +
                                        testing::kRelTypes + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"),
       testing::part("word/document.xml", "<w:document xmlns:w=\"w\"><w:body><w:p/></w:body></w:document>")});
  EXPECT_EQ(issuesOf(docx, settings("en")), notFound);
  // The diagram workbook's two sheets are no inventory sheet.
  EXPECT_EQ(issuesOf(testing::makeWorkbook({{testing::SheetPart{"Rack Diagram", "<sheetData/>", ""},
                                             testing::SheetPart{"Equipment Details", kValidSheet, ""}}}),
                     settings("en")),
            notFound);
}

// Rows without numbers whose cells carry references, as some writers make
// them: each device is on its cells' row, in problems and in sourceRow.
TEST(ImportInventory, RowsWithoutNumbersAreTheRowsOfTheirCells) {
  // A row with no r attribute whose cells still carry references on the given row. An empty name
  // leaves out the B cell.
  auto device = [](int row, const char* name) {
    const std::string r = std::to_string(row);
    return "<row>" + cell("A" + r, "服务器") + (*name ? cell("B" + r, name) : "") + cell("C" + r, "A01") +
           num("D" + r, row) + num("E" + r, row) + "</row>";
  };
  std::string header = kHeader;
  // Removes the 6-character ` r="1"` from the header row, so no row in the sheet is numbered.
  header.erase(header.find(" r=\"1\""), 6);
  const std::string sound = "<sheetData>" + header + device(2, "a") + device(4, "b") + device(7, "c") + "</sheetData>";
  const InventoryData data = importInventory(bytesOf(makeSheetWorkbook("设备列表", sound)), settings("en"));
  std::vector<int> rows;
  for (const DeviceRecord& d : data.devices) rows.push_back(d.sourceRow);
  EXPECT_EQ(rows, (std::vector<int>{2, 4, 7}));
  // Row 7 has no name. The issue must cite 7, the row of its cells, not its position (4) among the
  // rows.
  const std::string nameless = "<sheetData>" + header + device(2, "a") + device(4, "b") + device(7, "") + "</sheetData>";
  EXPECT_EQ(issuesOf(makeSheetWorkbook("设备列表", nameless), settings("en")),
            std::vector<std::string>{"Row 7: Device Name is required."});
}

TEST(ImportInventory, RowsCarryingOnlyFormattingCountTowardTheLimit) {
  std::string sheet = kValidSheet;
  // An empty row that carries only a height still makes the sheet 20000 rows long, which exceeds
  // the 10000-row limit.
  sheet.insert(sheet.find("</sheetData>"), "<row r=\"20000\" ht=\"30\" customHeight=\"1\"/>");
  EXPECT_EQ(issuesOf(makeSheetWorkbook("设备列表", sheet), settings("en")),
            std::vector<std::string>{"Equipment exceeds 10000 rows. Split the file."});
}

TEST(ImportInventory, ValuesOfEveryKindReachTheInventory) {
  // Item 1 joins its runs into the name header. Item 2's _x0020_ escape becomes a space. Item 3's
  // runs join to "web-01", and its phonetic text is dropped.
  const std::string shared =
      "<si><t>设备类型</t></si><si><r><t>设备</t></r><r><rPr><b/></rPr><t>名称</t></r></si>"
      "<si><t>Rack_x0020_A</t></si><si><r><t>web</t></r><r><t>-01</t></r><rPh><t>ウェブ</t></rPh></si>";
  // Style 1 uses built-in date format 14.
  const std::string styles = "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
  // Row 2 covers a cached formula number, a string formula, a date cell and a boolean. Row 3 is
  // hidden but still read: its name is a formula's cached text, and its empty rack is filled from
  // the merged C2:C3.
  const std::string sheet =
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>" + cell("C1", "Rack") +
      cell("D1", "Start U") + cell("E1", "End U") + cell("F1", "Description") + cell("G1", "Model") + "</row>"
      "<row r=\"2\">" + cell("A2", "Server") + "<c r=\"B2\" t=\"s\"><v>3</v></c><c r=\"C2\" t=\"s\"><v>2</v></c>"
      "<c r=\"D2\"><f>1+1</f><v>2</v></c><c r=\"E2\" t=\"str\"><f>\"3\"</f><v>3</v></c>"
      "<c r=\"F2\" s=\"1\"><v>45000</v></c><c r=\"G2\" t=\"b\"><v>1</v></c></row>"
      "<row r=\"3\" hidden=\"1\">" + cell("A3", "Server") + "<c r=\"B3\" t=\"str\"><f>HYPERLINK(\"h\",\"link\")</f><v>link</v></c>"
      "<c r=\"D3\"><v>5</v></c><c r=\"E3\"><v>6</v></c></row></sheetData>"
      "<mergeCells><mergeCell ref=\"C2:C3\"/></mergeCells><hyperlinks><hyperlink ref=\"B3\" r:id=\"rId1\"/></hyperlinks>";
  InventoryData data = importInventory(bytesOf(makeSheetWorkbook("设备列表", sheet, shared, styles)), settings("en"));
  ASSERT_EQ(data.devices.size(), 2u);
  const DeviceRecord& a = data.devices[0];
  EXPECT_EQ(a.name, u"web-01");
  EXPECT_EQ(a.rack, u"Rack A");
  EXPECT_EQ(a.start, 2);
  EXPECT_EQ(a.end, 3);
  EXPECT_EQ(a.description, u"");  // a date in a text column reads as empty text
  EXPECT_EQ(a.model, u"true");
  const DeviceRecord& b = data.devices[1];
  EXPECT_EQ(b.name, u"link");
  EXPECT_EQ(b.rack, u"Rack A");
  EXPECT_EQ(b.sourceRow, 3);
  ASSERT_EQ(data.racks.size(), 1u);
  // Device 1 ends at U6 and device 0 at U3, so the rack lists the higher one first.
  EXPECT_EQ(data.racks[0].devices, (std::vector<std::size_t>{1, 0}));
}

// Parts in UTF-16 of either byte order, with or without a byte-order mark,
// or in UTF-8 with one, read as their UTF-8 twin does: shared strings (rich
// items, escapes, a lone surrogate among them), styles, merges, the sheet
// list, the relationships.
TEST(ImportInventory, Utf16AndMarkedPartsReadLikeTheirUtf8Twins) {
  // Adds what encodings can get wrong: a character beyond the 16-bit range, a lone surrogate
  // written as an escape, entity-escaped punctuation, and a line break inside a cell.
  const std::string shared =
      "<si><t>设备类型</t></si><si><r><t>设备</t></r><r><rPr><b/></rPr><t>名称</t></r></si>"
      "<si><t>Rack_x0020_A\xF0\x9F\x98\x80</t></si><si><t>web_xD800_</t><rPh><t>ウェブ</t></rPh></si>";
  const std::string styles = "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
  const std::string sheet =
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>" + cell("C1", "Rack") +
      cell("D1", "Start U") + cell("E1", "End U") + cell("F1", "Description") + "</row>"
      "<row r=\"2\">" + cell("A2", "Server") + "<c r=\"B2\" t=\"s\"><v>3</v></c><c r=\"C2\" t=\"s\"><v>2</v></c>" +
      num("D2", 2) + num("E2", 3) + "<c r=\"F2\" s=\"1\"><v>45000</v></c></row>"
      "<row r=\"3\">" + cell("A3", "存储设备") + cell("B3", "&lt;st&gt; \"01\" &amp; 中文") + num("D3", 5) + num("E3", 6) +
      cell("F3", "两行\n说明") + "</row></sheetData><mergeCells><mergeCell ref=\"C2:C3\"/></mergeCells>";
  auto workbook = [&](std::function<std::string(const std::string&)> encode) {
    return testing::makeWorkbook(
        testing::WorkbookParts{{testing::SheetPart{"设备列表", sheet, ""}}, shared, styles, std::move(encode)});
  };
  // A null encoder leaves every part as plain UTF-8. The inventory JSON and the editor table read
  // from it are the reference each encoded form must match.
  const std::string utf8 = workbook(nullptr);
  const InventoryData data = importInventory(bytesOf(utf8), settings("en"));
  ASSERT_EQ(data.devices.size(), 2u);
  EXPECT_EQ(data.devices[0].name, Text(u"web\xD800"));
  EXPECT_EQ(data.devices[0].rack, Text(u"Rack A\U0001F600"));
  EXPECT_EQ(data.devices[1].name, Text(u"<st> \"01\" & 中文"));
  EXPECT_EQ(data.devices[1].rack, data.devices[0].rack);
  const Json inventory = inventoryToJson(data);
  const EditorTable table = readEditorTable(bytesOf(utf8), Language::En);

  struct Form {
    const char* what;
    std::function<std::string(const std::string&)> encode;
  };
  const std::vector<Form> forms = {
      {"UTF-8 with a mark", [](const std::string& x) { return "\xEF\xBB\xBF" + x; }},
      {"UTF-16LE with a mark", [](const std::string& x) { return testing::utf16Part(x, false, true); }},
      {"UTF-16BE with a mark", [](const std::string& x) { return testing::utf16Part(x, true, true); }},
      {"UTF-16LE declared", [](const std::string& x) { return testing::utf16Part(x, false, false); }},
      {"UTF-16BE declared", [](const std::string& x) { return testing::utf16Part(x, true, false); }},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    const std::string bytes = workbook(f.encode);
    EXPECT_EQ(inventoryToJson(importInventory(bytesOf(bytes), settings("en"))), inventory);
    const EditorTable t = readEditorTable(bytesOf(bytes), Language::En);
    EXPECT_EQ(t.sourceSheetName, table.sourceSheetName);
    EXPECT_EQ(t.headers, table.headers);
    EXPECT_EQ(t.rows, table.rows);
  }
  // Broken UTF-16 is refused by the editor's reading too.
  for (const std::optional<char16_t> inserted : {std::optional<char16_t>(0xD800), std::optional<char16_t>()}) {
    try {
      readEditorTable(bytesOf(inUtf16Sheet(kValidSheet, inserted)), Language::En);
      ADD_FAILURE() << "expected an InputError";
    } catch (const InputError& e) {
      EXPECT_EQ(e.issues(), std::vector<Text>{fromUtf8(kCannotRead[2])});
    }
  }
}

// The import's byte output read back as the page reads it: 32-bit words,
// then the texts; texts in the records as indexes.
struct WireRead {
  std::vector<Text> texts;
  Json devices = Json::array();
  Json racks = Json::array();
  Json types = Json::array();
  std::uint32_t flags = 0;
};

// Eight header words: text, device, rack and type counts, wide unit count, offset of the wide
// area, flags, and narrow byte count. One end word per text follows, then 9 words per device, then
// each rack's name, count and device indexes, then the type indexes. Words are read in host byte
// order.
WireRead readWire(const std::vector<std::uint8_t>& bytes) {
  auto word = [&](std::size_t i) {
    std::uint32_t v = 0;
    // A word past the end of the buffer reads as 0 rather than reading out of bounds.
    if ((i + 1) * 4 <= bytes.size()) std::memcpy(&v, bytes.data() + i * 4, 4);
    return v;
  };
  WireRead w;
  const std::size_t textCount = word(0), deviceCount = word(1), rackCount = word(2), typeCount = word(3);
  // The narrow (one byte per character) area follows the wide area, which holds two bytes per
  // unit.
  const std::size_t units = word(4), textOffset = word(5), narrowOffset = textOffset + units * 2;
  w.flags = word(6);
  // The buffer must end exactly where the narrow area ends.
  EXPECT_EQ(bytes.size(), narrowOffset + word(7));
  std::size_t at = 8, from = 0, narrowFrom = 0;
  for (std::size_t i = 0; i < textCount; ++i, ++at) {
    Text t;
    const std::uint32_t end = word(at);
    // The flag bit picks the area. End values are running totals within their own area, so each
    // text starts where the previous text of the same kind ended. For example, "ab" then "长" give
    // ends 2 and 1|flag.
    if (end & kWireWideText) {
      for (std::size_t u = from; u < (end & ~kWireWideText); ++u)
        t.push_back(char16_t(bytes[textOffset + 2 * u] | bytes[textOffset + 2 * u + 1] << 8));
      from = end & ~kWireWideText;
    } else {
      for (std::size_t u = narrowFrom; u < end; ++u) {
        // Narrow texts must be ASCII, one byte per character.
        EXPECT_LT(bytes[narrowOffset + u], 0x80);
        t.push_back(char16_t(bytes[narrowOffset + u]));
      }
      narrowFrom = end;
    }
    w.texts.push_back(t);
  }
  auto text = [&](std::size_t i) { return Json(w.texts.at(word(i))); };
  auto number = [&](std::size_t i) { return Json(double(std::int32_t(word(i)))); };
  for (std::size_t d = 0; d < deviceCount; ++d, at += 9) {
    Json row = Json::array();
    // Fields 3, 4 and 8 (start, end, sourceRow) are signed numbers. The other six are text
    // indexes.
    for (std::size_t f = 0; f < 9; ++f) row.push(f == 3 || f == 4 || f == 8 ? number(at + f) : text(at + f));
    w.devices.push(std::move(row));
  }
  for (std::size_t k = 0; k < rackCount; ++k) {
    Json rack = Json::array();
    rack.push(text(at));
    const std::size_t n = word(at + 1);
    at += 2;
    for (std::size_t j = 0; j < n; ++j) rack.push(number(at++));
    w.racks.push(std::move(rack));
  }
  for (std::size_t t = 0; t < typeCount; ++t) w.types.push(text(at++));
  return w;
}

// Sorting puts equal texts next to each other, so any adjacent pair of equals means a text was
// written twice.
bool eachTextOnce(const WireRead& wire) {
  std::vector<Text> sorted = wire.texts;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// The wire holds `data`: every device's fields and every rack as they are.
void expectWireHolds(const WireRead& wire, const InventoryData& data) {
  // Device fields are in wire order: type, name, rack, start, end, description, model, serial,
  // sourceRow. Each rack is its name followed by its device indexes.
  ASSERT_EQ(wire.devices.asArray().size(), data.devices.size());
  for (std::size_t i = 0; i < data.devices.size(); ++i) {
    const DeviceRecord& d = data.devices[i];
    const Json& row = *wire.devices.at(i);
    ASSERT_EQ((std::vector<Text>{row.at(0)->asString(), row.at(1)->asString(), row.at(2)->asString(), row.at(5)->asString(),
                                 row.at(6)->asString(), row.at(7)->asString()}),
              (std::vector<Text>{d.type, d.name, d.rack, d.description, d.model, d.serial}))
        << "device " << i;
    ASSERT_EQ((std::vector<double>{row.at(3)->asNumber(), row.at(4)->asNumber(), row.at(8)->asNumber()}),
              (std::vector<double>{double(d.start), double(d.end), double(d.sourceRow)}))
        << "device " << i;
  }
  ASSERT_EQ(wire.racks.asArray().size(), data.racks.size());
  for (std::size_t k = 0; k < data.racks.size(); ++k) {
    const Json& rack = *wire.racks.at(k);
    EXPECT_EQ(rack.at(0)->asString(), data.racks[k].name);
    ASSERT_EQ(rack.asArray().size(), data.racks[k].devices.size() + 1);
    for (std::size_t j = 0; j < data.racks[k].devices.size(); ++j)
      EXPECT_EQ(rack.at(j + 1)->asNumber(), double(data.racks[k].devices[j]));
  }
}

// Far more distinct texts than devices (every field its own), so the table
// of texts grows while it is written, and texts that differ only deep inside.
TEST(InventoryWire, EveryTextOnceAndEveryRecordAsItWas) {
  InventoryData data;
  const Text longText(3000, u'长');
  for (int i = 0; i < 5000; ++i) {
    const Text n = asciiText(std::to_string(i));
    Text deep = longText;
    // Changing only the middle unit of a 3000-unit text gives 26 texts that match for their first
    // 1500 units.
    deep[1500] = char16_t(u'a' + i % 26);
    data.devices.push_back(DeviceRecord{i % 3 ? u"服务器" : u"UPS", u"dev-" + n, u"R" + asciiText(std::to_string(i / 40)), i % 40 + 1,
                                        i % 40 + 1, i < 100 ? deep : u"说明" + n, u"型号" + n, u"SN" + n, i + 2});
  }
  for (int k = 0; k * 40 < 5000; ++k) {
    RackRecord r{u"R" + asciiText(std::to_string(k)), {}};
    // Within a rack, end U grows with the index, so listing indexes from the highest down gives
    // the top-down order the reader produces.
    for (int j = std::min(5000, k * 40 + 40) - 1; j >= k * 40; --j) r.devices.push_back(std::size_t(j));
    data.racks.push_back(r);
  }
  data.types = {u"服务器", u"UPS"};
  WireRead wire = readWire(inventoryWire(data));
  EXPECT_EQ(wire.flags, 0u);
  EXPECT_TRUE(eachTextOnce(wire)) << "a text crossed twice";
  // type, rack, description (26 deep ones), name, model, serial, two types
  EXPECT_EQ(wire.texts.size(), 2u + 125 + 26 + 4900 + 3 * 5000);
  expectWireHolds(wire, data);
  EXPECT_EQ(writeJson(wire.types), u"[\"服务器\",\"UPS\"]");
}

// Written a device at a time, from texts that live no longer than the call,
// the wire gathers the racks and types itself: in order of first use, a
// rack's devices from the highest end down and in row order among equal
// ends, while the table of texts grows.
TEST(InventoryWire, AWriterGathersRacksAndTypesAsTheReaderDoes) {
  InventoryData data;
  InventoryWireWriter writer(16);
  for (int i = 0; i < 3000; ++i) {
    const Text n = asciiText(std::to_string(i));
    const int end = i % 7 == 0 ? 30 : i % 40 + 1;  // equal ends keep their row order
    DeviceRecord d{i % 5 ? u"服务器" : u"存储设备", u"dev-" + n, u"机柜-" + asciiText(std::to_string((i * 7) % 60)), end, end,
                   u"说明" + n, u"型号", u"SN" + n, i + 2};
    {
      // The writer receives copies that are overwritten with '#' right after add and then
      // destroyed. The wire can only be right if add keeps its own copy of each text.
      Text type = d.type, name = d.name, rack = d.rack, description = d.description, model = d.model, serial = d.serial;
      writer.add(type, name, rack, d.start, d.end, description, model, serial, d.sourceRow);
      for (Text* t : {&type, &name, &rack, &description, &model, &serial}) t->assign(t->size(), u'#');
    }
    // Builds the expected data the way the reader gathers it: racks and types in order of first
    // use, and each device's index added to its rack.
    auto rack = std::find_if(data.racks.begin(), data.racks.end(), [&](const RackRecord& r) { return r.name == d.rack; });
    if (rack == data.racks.end()) rack = data.racks.insert(data.racks.end(), RackRecord{d.rack, {}});
    rack->devices.push_back(data.devices.size());
    if (std::find(data.types.begin(), data.types.end(), d.type) == data.types.end()) data.types.push_back(d.type);
    data.devices.push_back(d);
  }
  // The stable sort orders devices by end descending while keeping row order among the many equal
  // ends of 30.
  for (auto& r : data.racks)
    std::stable_sort(r.devices.begin(), r.devices.end(),
                     [&](std::size_t a, std::size_t b) { return data.devices[a].end > data.devices[b].end; });
  EXPECT_EQ(writer.devices(), data.devices.size());
  const std::vector<std::uint8_t> bytes = writer.finish();
  // The writer's bytes must equal, byte for byte, those written from the gathered data in one
  // piece.
  EXPECT_EQ(bytes, inventoryWire(data));
  WireRead wire = readWire(bytes);
  expectWireHolds(wire, data);
  EXPECT_TRUE(eachTextOnce(wire)) << "a text crossed twice";
  // Device 0 is a storage device (0 % 5 == 0), so its type is used first.
  EXPECT_EQ(writeJson(wire.types), u"[\"存储设备\",\"服务器\"]");
}

// A sheet far longer than the reader takes in one step: every row is read,
// with shared texts, and problems are found in the late rows too.
TEST(ImportInventory, ALongSheetIsReadWhole) {
  constexpr int kRows = 3000;
  auto sheetOf = [](bool withProblems) {
    std::string rows = "<sheetData>" + kHeader;
    for (int r = 2; r <= kRows + 1; ++r) {
      const std::string n = std::to_string(r);
      // Start U cycles from 1 to 40, and a rack changes every 40 rows, so devices in the same rack
      // never overlap.
      const int u = (r % 40) + 1;
      int end = u;
      // Row 2993 in rack R74 becomes U34–35 and collides with row 2994 (U35–35). Row 1500 loses
      // its Start U cell.
      if (withProblems && r == kRows - 7) end = u + 1;  // reaches into the next row's unit
      // Column A is shared item r % 2, so odd rows are UPS, the last row (3001) included.
      rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c>" + cell("B" + n, "d" + n) +
              cell("C" + n, "R" + std::to_string(r / 40)) + (withProblems && r == 1500 ? "" : num("D" + n, u)) +
              num("E" + n, end) + "</row>";
    }
    return rows + "</sheetData>";
  };
  const std::string shared = "<si><t>服务器</t></si><si><t>UPS</t></si>";
  InventoryData data = importInventory(bytesOf(makeSheetWorkbook("设备列表", sheetOf(false), shared)), settings("en"));
  ASSERT_EQ(data.devices.size(), std::size_t(kRows));
  EXPECT_EQ(data.devices.back().name, u"d3001");
  EXPECT_EQ(data.devices.back().type, u"UPS");
  EXPECT_EQ(data.devices.back().sourceRow, kRows + 1);
  // Rack names are R(r / 40) for rows 2–3001, which gives R0 to R75: 76 racks.
  EXPECT_EQ(data.racks.size(), std::size_t(kRows + 1) / 40 + 1);
  EXPECT_EQ(data.types, (std::vector<Text>{u"服务器", u"UPS"}));
  // What crosses to the page (a table of thousands of distinct texts) holds
  // the same records.
  Json::Array args{settings("en")};
  // The routine entry point must return the same bytes as writing the imported data directly.
  const std::vector<std::uint8_t> bytes =
      routines::call(u"importInventory", args, bytesOf(makeSheetWorkbook("设备列表", sheetOf(false), shared))).bytes;
  EXPECT_EQ(bytes, inventoryWire(data));
  WireRead wire = readWire(bytes);
  expectWireHolds(wire, data);
  EXPECT_TRUE(eachTextOnce(wire)) << "a text crossed twice";
  EXPECT_EQ(issuesOf(makeSheetWorkbook("设备列表", sheetOf(true), shared), settings("en")),
            (std::vector<std::string>{"Row 1500: Start U must be a positive integer.",
                                      "Row 2994: R74 U35–U35 overlaps equipment in row(s) 2993."}));
}

TEST(ImportInventory, CrossesToThePageAsWordsWithEachDistinctTextOnce) {
  // One shared text holding a lone surrogate escape, a double quote and a backslash.
  const std::string shared = "<si><t>a_xD800_b\"\\</t></si>";
  std::string sheet = kValidSheet;
  // The name of row 2 now comes from that shared item instead of the inline "db01".
  sheet.replace(sheet.find(cell("B2", "db01")), cell("B2", "db01").size(), "<c r=\"B2\" t=\"s\"><v>0</v></c>");
  // A second device in rack A01 at U5–6, which therefore lists it above the U1–2 device.
  sheet.insert(sheet.find("</sheetData>"), "<row r=\"3\">" + cell("A3", "服务器") + cell("B3", "x") + cell("C3", "A01") +
                                            num("D3", 5) + num("E3", 6) + "</row>");
  const std::string pkg = makeSheetWorkbook("设备列表", sheet, shared);
  Json::Array args{settings("en")};
  routines::Result r = routines::call(u"importInventory", args, bytesOf(pkg));
  ASSERT_TRUE(r.hasBytes);
  WireRead wire = readWire(r.bytes);
  // The texts cross as they are, a lone surrogate included, which the flag
  // announces to decoders that would replace it.
  EXPECT_EQ(wire.flags, 1u);
  ASSERT_EQ(wire.devices.asArray().size(), 2u);
  EXPECT_EQ(wire.devices.at(0)->at(1)->asString(), Text(u"a\xD800" u"b\"\\"));
  // Empty optional fields cross as empty texts, and the record ends with its sheet row, 3.
  EXPECT_EQ(writeJson(*wire.devices.at(1)), u"[\"服务器\",\"x\",\"A01\",5,6,\"\",\"\",\"\",3]");
  EXPECT_EQ(writeJson(wire.racks), u"[[\"A01\",1,0]]");
  EXPECT_EQ(writeJson(wire.types), u"[\"服务器\"]");
  // A rack name, a type or an empty field that many records share is one text.
  EXPECT_TRUE(eachTextOnce(wire));

  // Without a lone surrogate, no flag.
  routines::Result plain = routines::call(u"importInventory", args, bytesOf(makeSheetWorkbook("设备列表", kValidSheet)));
  ASSERT_TRUE(plain.hasBytes);
  EXPECT_EQ(readWire(plain.bytes).flags, 0u);
}

}  // namespace
}  // namespace qv
