// The example workbooks: they import under the default settings to the
// sample inventory, open in the editor, and carry the notes sheet.
#include <gtest/gtest.h>

#include "excel_package_view.h"
#include "inventory/editor_table.h"
#include "inventory/inventory_reader.h"
#include "inventory/settings.h"
#include "templates/example_workbooks.h"

namespace qv {
namespace {

// Both maker addresses go into every exampleWorkbook call. Formatting expects to find them in the
// notes sheet and in that sheet's relationships part, where each address gains a trailing slash.
const MakerAddresses kMaker{"https://maker.example", "http://www.maker.example"};

// Builds the import settings: rack height maxU (42 unless given), perRow fixed at 5, and the tag
// of lang. ShorterRacksReportTheTopDevices lowers maxU so that the highest devices fall out of
// range.
Json defaults(Language lang, int maxU = 42) {
  Json s = Json::object();
  s.set(u"maxU", Json(maxU));
  s.set(u"perRow", Json(5));
  s.set(u"language", Json(languageTag(lang)));
  return s;
}

// The expected shape of one language's example workbook. Sheets are listed in workbook order, and
// the legend lists types in first-use order with the colour colorForType gives each.
struct Edition {
  Language lang;
  const char* file;
  std::vector<Text> sheets;
  std::vector<Text> headers;
  std::vector<std::pair<Text, Text>> legend;  // type, colour
  // End U of the last device in rack 0, which starts at U1. It is 2 in the zh-TW edition and 1 in
  // the others.
  int lastRow2;
  // Expected workbookView activeTab attribute. When it is empty, the inventory sheet itself is
  // expected to carry tabSelected="1" (see the sheetView check in Formatting).
  std::string activeTab;
};

const std::vector<Edition> kEditions = {
    {Language::ZhCN,
     "example-zh-cn.xlsx",
     {u"设备列表", u"模板说明"},
     {u"设备类型", u"设备名称", u"机柜名称", u"开始U位", u"结束U位", u"型号", u"序列号", u"设备说明"},
     {{u"服务器", u"#4F75DB"},
      {u"存储设备", u"#8367D9"},
      {u"小型机", u"#D96D91"},
      {u"安全设备", u"#E69B4B"},
      {u"台式机", u"#7A9A65"},
      {u"网络设备", u"#16A6A2"},
      {u"其他设备", u"#78859A"},
      {u"语音设备", u"#AE78AC"}},
     1,
     ""},
    {Language::ZhTW,
     "example-zh-tw.xlsx",
     {u"設備清單", u"範本說明"},
     {u"設備類型", u"設備名稱", u"機櫃名稱", u"起始U位置", u"結束U位置", u"型號", u"序號", u"設備說明"},
     {{u"伺服器", u"#4F75DB"},
      {u"儲存設備", u"#8367D9"},
      {u"小型機", u"#D96D91"},
      {u"資安設備", u"#429E91"},
      {u"桌上型電腦", u"#7A9A65"},
      {u"網路設備", u"#16A6A2"},
      {u"其他設備", u"#78859A"},
      {u"語音設備", u"#B07679"}},
     2,
     "1"},
    {Language::En,
     "example-en.xlsx",
     {u"Device List", u"Template Notes"},
     {u"Device Type", u"Device Name", u"Rack Name", u"Start U", u"End U", u"Model", u"Serial No.", u"Description"},
     {{u"Server", u"#4F75DB"},
      {u"Storage Device", u"#B07679"},
      {u"Minicomputer", u"#D96D91"},
      {u"Security Device", u"#6C86BF"},
      {u"Desktop PC", u"#7A9A65"},
      {u"Network Device", u"#6C86BF"},
      {u"Other Device", u"#429E91"},
      {u"Voice Device", u"#6C86BF"}},
     1,
     ""},
};

TEST(ExampleWorkbooks, ImportToTheSampleInventory) {
  for (const auto& e : kEditions) {
    SCOPED_TRACE(e.file);
    EXPECT_EQ(exampleWorkbookName(e.lang), e.file);
    // The bytes must start with the zip local-header signature and come out identical on a second
    // call, so the generator depends on nothing that varies between runs.
    const std::vector<std::uint8_t> bytes = exampleWorkbook(e.lang, kMaker);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x50, 0x4B, 3, 4}));
    EXPECT_EQ(bytes, exampleWorkbook(e.lang, kMaker)) << "reproducible";

    // With the default 42-U racks, every edition must import to 14 devices in 8 racks, with seven
    // devices in rack 0 and one in each other rack.
    InventoryData data = importInventory(bytes, defaults(e.lang));
    EXPECT_EQ(data.devices.size(), 14u);
    ASSERT_EQ(data.racks.size(), 8u);
    std::vector<std::pair<int, int>> rack1;
    // Pairs are gathered in the order the rack lists its device indexes, so the expected list also
    // pins the top-down order, from U40–42 down to U1.
    for (std::size_t i : data.racks[0].devices) rack1.emplace_back(data.devices[i].start, data.devices[i].end);
    EXPECT_EQ(rack1, (std::vector<std::pair<int, int>>{
                         {40, 42}, {30, 35}, {20, 22}, {15, 19}, {8, 11}, {3, 5}, {1, e.lastRow2}}));
    for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ(data.racks[k].devices.size(), 1u);
    ASSERT_EQ(data.types.size(), e.legend.size());
    for (std::size_t i = 0; i < e.legend.size(); ++i) {
      EXPECT_EQ(data.types[i], e.legend[i].first);
      // The null argument asks for the colour of a type with nothing else supplied, which must
      // match the edition's legend.
      EXPECT_EQ(colorForType(data.types[i], nullptr), e.legend[i].second) << toUtf8(data.types[i]);
    }
    // The serial on row 2 is stored as a number cell, yet it reaches the inventory as the text of
    // its digits.
    EXPECT_EQ(data.devices[0].serial, u"123456") << "a number cell";
    EXPECT_EQ(data.devices[1].serial, u"765321");
    EXPECT_EQ(deviceLabelLines(data.devices[2], DescriptionMode::Inside).front(), u"IBM SAN-B24");

    // The editor reads the same bytes in the edition's language and must find the inventory sheet
    // by its localized name, with all eight headers and the same 14 rows.
    EditorTable t = readEditorTable(bytes, e.lang);
    EXPECT_EQ(t.sourceSheetName, e.sheets[0]);
    EXPECT_EQ(t.headers, e.headers);
    EXPECT_EQ(t.rows.size(), 14u);
  }
}

TEST(ExampleWorkbooks, ShorterRacksReportTheTopDevices) {
  // In the English workbook, the devices on rows 8 and 11 end at U42, so every maxU from 35 to 41
  // must reject exactly those two rows. At 35 the U30–35 device still fits, so it adds no third
  // issue.
  for (int maxU = 35; maxU <= 41; ++maxU) {
    try {
      importInventory(exampleWorkbook(Language::En, kMaker), defaults(Language::En, maxU));
      FAIL() << "imported with maxU " << maxU;
    } catch (const InputError& e) {
      const std::string u = std::to_string(maxU);
      EXPECT_EQ(e.issues(), (std::vector<Text>{
                                fromUtf8("Row 8: invalid U range 40–42; require 1 ≤ Start U ≤ End U ≤ " + u + "."),
                                fromUtf8("Row 11: invalid U range 41–42; require 1 ≤ Start U ≤ End U ≤ " + u + ".")}));
    }
  }
}

TEST(ExampleWorkbooks, Formatting) {
  for (const auto& e : kEditions) {
    SCOPED_TRACE(e.file);
    testing::PackageView v(exampleWorkbook(e.lang, kMaker));
    std::vector<std::string> sheets;
    std::string activeTab;
    // Collects the sheet names in order and the activeTab attribute from the workbook part.
    for (const auto& el : testing::parseElements(v.part("xl/workbook.xml"))) {
      if (el.name == "sheet") sheets.push_back(el.attr("name"));
      if (el.name == "workbookView") activeTab = el.attr("activeTab");
    }
    EXPECT_EQ(sheets, (std::vector<std::string>{toUtf8(e.sheets[0]), toUtf8(e.sheets[1])}));
    EXPECT_EQ(activeTab, e.activeTab);

    testing::SheetData inv = v.sheet(1);
    // A1:H15 is the header row plus 14 device rows over the eight columns of the headers.
    EXPECT_EQ(inv.first("dimension")->attr("ref"), "A1:H15");
    EXPECT_EQ(inv.first("sheetView")->attr("tabSelected"), e.activeTab.empty() ? "1" : "");
    EXPECT_EQ(v.font(inv, "A1").at("name"), "等线");
    EXPECT_TRUE(v.font(inv, "A1").count("b"));
    // numFmtId 49 is the built-in text format. It is applied to the model column header and to the
    // serial cell G2, while A1 keeps General (0).
    EXPECT_EQ(v.xf(inv, "F1").at("numFmtId"), "49");
    EXPECT_EQ(v.xf(inv, "A1").at("numFmtId"), "0");
    EXPECT_EQ(v.border(inv, "A1"), "left:thin;;right:thin;;top:thin;;bottom:thin;;");
    EXPECT_EQ(v.font(inv, "B2").at("color"), "FFFF0000");
    EXPECT_EQ(v.xf(inv, "H3").at("alignment.wrapText"), "1");
    EXPECT_EQ(v.xf(inv, "H4").count("alignment.wrapText"), 0u);
    EXPECT_EQ(v.xf(inv, "G2").at("numFmtId"), "49");
    // G2 keeps its text format but holds a plain number (no t attribute), which is why the import
    // must turn number cells into text.
    EXPECT_EQ(inv.cells["G2"].type, "") << "the serial of row 2 is a number";
    EXPECT_EQ(v.value(inv, "G2"), "123456");
    EXPECT_EQ(inv.cells["G3"].type, "s");
    EXPECT_EQ(v.value(inv, "B15"),
              e.lang == Language::En ? "Device 14" : toUtf8(e.lang == Language::ZhCN ? u"设备14" : u"設備14"));
    EXPECT_EQ(inv.first("pageSetup")->attr("orientation"), "portrait");
    EXPECT_EQ(inv.first("pageMargins")->attr("left"), "0.7");

    testing::SheetData notes = v.sheet(2);
    // The notes sheet merges its first two rows across A–F and puts the long instructions in one
    // block, A3:F19, aligned to the top.
    EXPECT_EQ(notes.merges, (std::vector<std::string>{"A1:F1", "A2:F2", "A3:F19"}));
    EXPECT_EQ(v.value(notes, "A1"), "Quorvane");
    EXPECT_EQ(v.value(notes, "A2"), "https://maker.example");
    // The link cell's font carries an underline element with an empty value.
    EXPECT_EQ(v.font(notes, "A2").at("u"), "");
    // Row 1 of the notes sheet is 40 points high in the zh-TW edition and 39.95 in the others.
    EXPECT_EQ(notes.rowHeights["1"], e.lang == Language::ZhTW ? "40" : "39.95");
    EXPECT_EQ(notes.rowHeights["2"], "36");
    EXPECT_EQ(v.xf(notes, "A3").at("alignment.vertical"), "top");
    // Both maker addresses are external hyperlink targets of the notes sheet, each written with a
    // trailing slash.
    const std::string& rels = v.part("xl/worksheets/_rels/sheet2.xml.rels");
    EXPECT_NE(rels.find("Target=\"https://maker.example/\" TargetMode=\"External\""), std::string::npos);
    EXPECT_NE(rels.find("Target=\"http://www.maker.example/\" TargetMode=\"External\""), std::string::npos);
    const std::string& core = v.part("docProps/core.xml");
    // Author and last-editor fields must be present but empty.
    EXPECT_NE(core.find("<dc:creator></dc:creator>"), std::string::npos);
    EXPECT_NE(core.find("<cp:lastModifiedBy></cp:lastModifiedBy>"), std::string::npos);
    EXPECT_NE(core.find(">2025-06-21T03:23:55Z<"), std::string::npos);
    EXPECT_NE(v.part("docProps/app.xml").find("<AppVersion>16.0300</AppVersion>"), std::string::npos);
    EXPECT_EQ(v.part("xl/workbook.xml").find("absPath"), std::string::npos) << "no saved folder";
  }
}

TEST(ExampleWorkbooks, InstructionsAsRichText) {
  testing::PackageView v(exampleWorkbook(Language::ZhCN, kMaker));
  auto elements = testing::parseElements(v.part("xl/sharedStrings.xml"));
  // The rich item: heading bold 16, a 12-point break, items at 14 with the
  // quoted names bold in accent 4 (items 1-3, 7) or accent 2 (item 5).
  std::vector<std::string> strong;
  std::string text, emphasisColours;
  bool inRich = false, bold = false;
  std::string size, theme;
  // Each <r> starts a run and resets bold, size and theme. Text before the first run is skipped,
  // and every run's <t> is appended to text. Bold 14-point runs are the emphasized names, and each
  // adds one theme digit to emphasisColours.
  for (const auto& el : elements) {
    if (el.name == "r") inRich = true, bold = false, size.clear(), theme.clear();
    if (!inRich) continue;
    if (el.name == "b") bold = true;
    if (el.name == "sz") size = el.attr("val");
    if (el.name == "color") theme = el.attr("theme");
    if (el.name == "t") {
      text += el.text;
      if (bold && size == "14") {
        strong.push_back(el.text);
        emphasisColours += theme;
      }
    }
  }
  // rfind from position 0 is a starts-with check: the heading, then the first item naming the
  // inventory sheet.
  EXPECT_EQ(text.rfind("模板使用说明：\n1. 请确保根据”设备列表“Sheet", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 4), "。\n");
  EXPECT_EQ(strong, (std::vector<std::string>{"设备列表", "型号", "序列号", "设备说明", "设备说明", "服务器",
                                              "存储设备", "网络设备", "安全设备", "小型机", "其他", "设备列表"}));
  // One digit per strong word, in order: the first five words and the last take theme 7, and the
  // six type names between them take theme 5.
  EXPECT_EQ(emphasisColours, "777775555557");
}

}  // namespace
}  // namespace qv
