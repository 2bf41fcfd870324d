#include "templates/example_workbooks.h"

#include <optional>
#include <span>
#include <string_view>

#include "inventory/model.h"
#include "inventory/names.h"
#include "xlsx/package_writer.h"

namespace qv {
namespace {

using xlsx::CellFormat;
using xlsx::Color;
using xlsx::Font;
using xlsx::HorizontalAlign;
using xlsx::Range;
using xlsx::TextRun;
using xlsx::VerticalAlign;

// The notes, one entry per line of the instructions cell. Names in quotes
// are set in bold colour.
constexpr const char16_t* kNotesZhCN[] = {
    u"模板使用说明：",
    u"1. 请确保根据”设备列表“Sheet的列进行填写，每行填写一个设备的信息。",
    u"2.”型号“，”序列号“，”设备说明“列可留空，其他列都需填写完整。",
    u"3. 设备的用途等说明内容可填写在”设备说明“列，但考虑到美观，不宜填写过多内容。",
    u"4. 设备的开始和结束U位不能重叠或冲突，不支持同一个U部署多个设备。若设备U位存在冲突，上传后会提示冲突设备。",
    u"5."
    u"默认的设备类型包括”服务器“、”存储设备“、”网络设备“、”安全设备“、”小型机“，不属于这四种的会被归类为”其他“，不同设"
    u"备类型会对应不同的颜色，可以在Quorvane页面自定义颜色和增加更多分类。",
    u"6.默认输出的布局图每排5个机柜，每个机柜42U，可在在Quorvane页面自定义。",
    u"7.模板”设备列表“Sheet中红色内容为样例，可以删除，但需要保留第一列表头，且表头名称不能修改。",
};

constexpr const char16_t* kNotesZhTW[] = {
    u"範本使用說明：",
    u"1. 請依照「設備清單」工作表的欄位填寫，每列填寫一台設備的資料。",
    u"2.「型號」，「序號」，「設備說明」欄位可留白，其餘欄位皆須完整填寫。",
    u"3. 設備用途等說明可填寫於「設備說明」欄位，為維持版面美觀，內容不宜過多。",
    u"4. 設備的起始與結束U位置不可重疊或衝突，同一個U位置僅能安裝一台設備。若U位置有衝突，上傳後會顯示發生衝突的設備。",
    u"5."
    u"預設設備類型包括「伺服器」、「儲存設備」、「網路設備」、「資安設備」、「小型機」，不屬於上述類型的設備會歸類為「"
    u"其他」。不同設備類型以不同顏色表示，可在Quorvane頁面自訂顏色及新增分類。",
    u"6.預設輸出的配置圖每排5個機櫃，每個機櫃42U，可在Quorvane頁面自訂。",
    u"7.範本「設備清單」工作表中的紅色內容為範例，可刪除，但須保留第一列的欄位名稱，且不可修改欄位名稱。",
};

constexpr const char16_t* kNotesEn[] = {
    u"Template Instructions:",
    u"1. Complete the “Device List” worksheet using its column headings. Enter one device per row.",
    u"2.“Model”, “Serial No.”, and “Description” may be left blank; all other fields are required.",
    u"3. Enter device purpose or notes in “Description”. Keep the text brief for a clear layout.",
    u"4. Start and end U positions must not overlap or conflict. Only one device can occupy a U position.",
    u"   Conflicting devices will be flagged after upload.",
    u"5. Default device types include “Server”, “Storage Device”, “Network Device”, “Security Device”, “Minicomputer”. "
    u"Devices outside these types are classified as “Other”. Each type has a different color.",
    u"   Customize colors and add categories on the Quorvane page.",
    u"6. The default layout has 5 racks per row and 42U per rack. Customize these on the Quorvane page.",
    u"7. Red entries in the “Device List” worksheet are examples and may be deleted. Keep the first row of headers and "
    u"do not rename them.",
};

struct SampleRow {
  const char16_t* type[3];  // zh-CN, zh-TW, en
  int rack, start, end;
  const char16_t* model;
  const char16_t* serial;  // row 2's serial is written as a number
  const char16_t* description[3];
};

constexpr SampleRow kSamples[] = {
    {{u"服务器", u"伺服器", u"Server"},
     1,
     1,
     1,
     u"Dell R760",
     u"123456",
     {u"说明文字", u"說明文字", u"Sample description"}},
    {{u"存储设备", u"儲存設備", u"Storage Device"},
     1,
     3,
     5,
     u"IBM FS5600",
     u"765321",
     {u"核心存储", u"核心儲存", u"Core storage"}},
    {{u"存储设备", u"儲存設備", u"Storage Device"},
     1,
     8,
     11,
     u"IBM SAN-B24",
     u"",
     {u"SAN交换机", u"SAN交換器", u"SAN switch"}},
    {{u"小型机", u"小型機", u"Minicomputer"},
     1,
     15,
     19,
     u"IBM 9117-MMA",
     u"78H1234",
     {u"交易主机", u"交易主機", u"Transaction host"}},
    {{u"安全设备", u"資安設備", u"Security Device"}, 1, 20, 22, u"IPS", u"78H1235", {u"", u"", u""}},
    {{u"台式机", u"桌上型電腦", u"Desktop PC"}, 1, 30, 35, u"", u"78H1236", {u"", u"", u""}},
    {{u"网络设备", u"網路設備", u"Network Device"}, 1, 40, 42, u"", u"78H1237", {u"", u"", u""}},
    {{u"服务器", u"伺服器", u"Server"}, 2, 1, 4, u"", u"78H1238", {u"", u"", u""}},
    {{u"服务器", u"伺服器", u"Server"}, 3, 7, 15, u"", u"78H1239", {u"", u"", u""}},
    {{u"网络设备", u"網路設備", u"Network Device"}, 4, 41, 42, u"", u"78H1240", {u"", u"", u""}},
    {{u"服务器", u"伺服器", u"Server"}, 5, 2, 6, u"", u"78H1241", {u"", u"", u""}},
    {{u"其他设备", u"其他設備", u"Other Device"}, 6, 9, 18, u"", u"78H1242", {u"", u"", u""}},
    {{u"服务器", u"伺服器", u"Server"}, 7, 10, 12, u"", u"78H1243", {u"", u"", u""}},
    {{u"语音设备", u"語音設備", u"Voice Device"},
     8,
     1,
     4,
     u"AWAYA",
     u"78H1244",
     {u"语音设备", u"語音設備", u"Voice Device"}},
};

// What differs between the three workbooks besides their texts.
struct Edition {
  const char16_t* notesSheet;
  const char16_t* devicePrefix;
  const char16_t* rackPrefix;
  std::span<const char16_t* const> notes;
  char16_t quoteOpen, quoteClose;
  const char* modified;
  std::size_t activeTab;
  // Sizes as the workbooks were saved: zh-TW's were measured against a base width of 10.
  bool baseWidth10;
  double widthG, widthH, widthNotes, titleHeight;
};

const Edition& edition(Language lang) {
  static const Edition zhCN{u"模板说明", u"设备", u"机柜", kNotesZhCN, u'”',   u'“', "2026-10-07T03:31:19Z",
                            0,           false,   10.875,  41.875,     71.375, 39.95};
  static const Edition zhTW{u"範本說明", u"設備", u"機櫃",     kNotesZhTW,  u'「',       u'」', "2026-10-07T03:15:30Z",
                            1,           true,    10.83203125, 41.83203125, 71.33203125, 40};
  static const Edition en{u"Template Notes",
                          u"Device ",
                          u"Rack ",
                          kNotesEn,
                          u'“',
                          u'”',
                          "2026-10-07T03:31:19Z",
                          0,
                          false,
                          10.875,
                          41.875,
                          71.375,
                          39.95};
  switch (lang) {
    case Language::ZhTW:
      return zhTW;
    case Language::En:
      return en;
    case Language::ZhCN:
      break;
  }
  return zhCN;
}

constexpr const char* kCreated = "2025-06-21T03:23:55Z";
constexpr double kTint = 0.79998168889431442;
constexpr std::uint32_t kRed = 0xFFFF0000;

Font font(double size = 12, bool bold = false, Color color = Color::theme(xlsx::kThemeText)) {
  Font f;
  f.name = u"等线";
  f.size = size;
  f.bold = bold;
  f.color = color;
  f.family = 2;
  f.charset = 134;
  return f;
}

xlsx::SheetFormat sheetFormat(const Edition& e) {
  xlsx::SheetFormat f;
  if (e.baseWidth10) {
    f.baseColWidth = 10;
    f.defaultRowHeight = 16;
  } else {
    f.defaultColWidth = 11;
    f.defaultRowHeight = 15.75;
  }
  return f;
}

Text number(int n) { return asciiText(std::to_string(n)); }

// The formats of the inventory sheet, made once per workbook.
struct InventoryFormats {
  std::uint32_t header, headerText, sample, sampleText, sampleWrapped, textColumn;
};

InventoryFormats inventoryFormats(xlsx::StyleSheet& styles) {
  const xlsx::Alignment centred{HorizontalAlign::None, VerticalAlign::Center, false};
  CellFormat header;
  header.font = font(12, true);
  header.fill.foreground = Color::theme(xlsx::kThemeAccent4, kTint);
  const xlsx::BorderSide side{true, Color::indexed(xlsx::kSystemForeground)};
  header.border = {side, side, side, side};
  header.alignment = centred;
  CellFormat headerText = header;
  headerText.numberFormat = xlsx::kTextFormat;

  CellFormat sample;
  sample.font = font(12, false, Color::rgb(kRed));
  sample.alignment = centred;
  CellFormat sampleText = sample;
  sampleText.numberFormat = xlsx::kTextFormat;
  CellFormat sampleWrapped = sampleText;
  sampleWrapped.alignment.wrap = true;

  CellFormat textColumn;
  textColumn.numberFormat = xlsx::kTextFormat;
  textColumn.alignment = centred;
  return {styles.add(header),     styles.add(headerText),    styles.add(sample),
          styles.add(sampleText), styles.add(sampleWrapped), styles.add(textColumn)};
}

void writeInventorySheet(xlsx::XlsxPackage& pkg, Language lang, const Edition& e) {
  const InventoryFormats f = inventoryFormats(pkg.styles());
  xlsx::SheetLayout layout;
  layout.dimension = Range{{1, 1}, {15, 8}};
  layout.view.tabSelected = e.activeTab == 0;
  layout.format = sheetFormat(e);
  layout.columns = {{1, 1, 14},
                    {2, 2, 20},
                    {3, 3, 16},
                    {6, 6, 16.5, f.textColumn},
                    {7, 7, e.widthG, f.textColumn},
                    {8, 8, e.widthH, f.textColumn}};
  xlsx::WorksheetWriter& sheet = pkg.beginSheet(layout);

  sheet.beginRow(1);
  std::uint32_t col = 1;
  for (const char16_t* key : REQUIRED_COLUMNS) sheet.text(col++, displayHeader(key, lang), f.header);
  for (const char16_t* key : OPTIONAL_COLUMNS) sheet.text(col++, displayHeader(key, lang), f.headerText);

  const int li = static_cast<int>(lang);
  for (std::size_t i = 0; i < std::size(kSamples); ++i) {
    const SampleRow& s = kSamples[i];
    const auto row = static_cast<std::uint32_t>(i + 2);
    sheet.beginRow(row, lang == Language::ZhTW && row == 3 ? std::optional<double>(17) : std::nullopt);
    sheet.text(1, s.type[li], f.sample);
    sheet.text(2, e.devicePrefix + number(static_cast<int>(i + 1)), f.sample);
    sheet.text(3, e.rackPrefix + number(s.rack), f.sample);
    sheet.number(4, s.start, f.sample);
    sheet.number(5, row == 2 && lang == Language::ZhTW ? 2 : s.end, f.sample);
    const Text model = s.model, serial = s.serial, description = s.description[li];
    auto textOrBlank = [&](std::uint32_t c, const Text& t, std::uint32_t style) {
      if (t.empty())
        sheet.blank(c, style);
      else
        sheet.text(c, t, style);
    };
    textOrBlank(6, model, f.sampleText);
    if (row == 2)
      sheet.number(7, 123456, f.sampleText);
    else
      textOrBlank(7, serial, f.sampleText);
    textOrBlank(8, description, row == 3 ? f.sampleWrapped : f.sampleText);
  }
  sheet.pageMargins({0.7, 0.7, 0.75, 0.75, 0.3, 0.3});
  sheet.pageSetup({9, xlsx::Orientation::Portrait, std::nullopt, std::nullopt});
  pkg.endSheet();
}

// One line of the instructions: plain runs, and the quoted names in bold colour.
void appendLine(std::vector<TextRun>& runs, TextView line, const Edition& e, Color emphasis) {
  const Font plain = font(14);
  const Font strong = font(14, true, emphasis);
  Text pending;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t open = line.find(e.quoteOpen, i);
    const std::size_t close = open == TextView::npos ? TextView::npos : line.find(e.quoteClose, open + 1);
    if (close == TextView::npos) {
      pending += line.substr(i);
      break;
    }
    pending += line.substr(i, open + 1 - i);
    runs.push_back({pending, plain});
    runs.push_back({Text(line.substr(open + 1, close - open - 1)), strong});
    pending = Text(1, e.quoteClose);
    i = close + 1;
  }
  pending.push_back(u'\n');
  runs.push_back({pending, plain});
}

std::vector<TextRun> instructions(const Edition& e) {
  std::vector<TextRun> runs;
  runs.push_back({e.notes[0], font(16, true)});
  runs.push_back({u"\n", font(12)});
  for (std::size_t i = 1; i < e.notes.size(); ++i) {
    const TextView line = e.notes[i];
    const bool typeItem = line.rfind(u"5.", 0) == 0;
    appendLine(runs, line, e, Color::theme(typeItem ? xlsx::kThemeAccent2 : xlsx::kThemeAccent4));
  }
  return runs;
}

void writeNotesSheet(xlsx::XlsxPackage& pkg, const Edition& e, const MakerAddresses& maker) {
  xlsx::StyleSheet& styles = pkg.styles();
  CellFormat title;
  title.font = font(20, true);
  title.alignment = {HorizontalAlign::Center, VerticalAlign::Center, false};
  CellFormat link;
  link.style = xlsx::CellStyle::Hyperlink;
  link.alignment = {HorizontalAlign::Center, VerticalAlign::Center, true};
  CellFormat body;
  body.alignment = {HorizontalAlign::Left, VerticalAlign::Top, true};
  const std::uint32_t titleStyle = styles.add(title), linkStyle = styles.add(link), bodyStyle = styles.add(body);

  xlsx::SheetLayout layout;
  layout.dimension = Range{{1, 1}, {19, 6}};
  layout.view.tabSelected = e.activeTab == 1;
  layout.format = sheetFormat(e);
  layout.columns = {{6, 6, e.widthNotes}};
  xlsx::WorksheetWriter& sheet = pkg.beginSheet(layout);

  sheet.beginRow(1, e.titleHeight);
  sheet.text(1, u"Quorvane", titleStyle);
  for (std::uint32_t c = 2; c <= 6; ++c) sheet.blank(c, titleStyle);
  sheet.beginRow(2, 36);
  sheet.text(1, asciiText(maker.site), linkStyle);
  for (std::uint32_t c = 2; c <= 6; ++c) sheet.blank(c, linkStyle);
  const std::uint32_t notes = pkg.strings().addRich(instructions(e));
  for (std::uint32_t r = 3; r <= 19; ++r) {
    sheet.beginRow(r);
    for (std::uint32_t c = 1; c <= 6; ++c) {
      if (r == 3 && c == 1)
        sheet.sharedText(1, notes, bodyStyle);
      else
        sheet.blank(c, bodyStyle);
    }
  }
  sheet.merge({{1, 1}, {1, 6}});
  sheet.merge({{2, 1}, {2, 6}});
  sheet.merge({{3, 1}, {19, 6}});
  sheet.hyperlink({{{2, 1}, {2, 1}}, maker.site + "/", std::nullopt});
  sheet.hyperlink({{{2, 1}, {2, 6}}, maker.second + "/", asciiText(maker.second + "/")});
  sheet.pageMargins({});
  pkg.endSheet();
}

}  // namespace

std::string exampleWorkbookName(Language lang) {
  switch (lang) {
    case Language::ZhTW:
      return "example-zh-tw.xlsx";
    case Language::En:
      return "example-en.xlsx";
    case Language::ZhCN:
      break;
  }
  return "example-zh-cn.xlsx";
}

std::vector<std::uint8_t> exampleWorkbook(Language lang, const MakerAddresses& maker) {
  const Edition& e = edition(lang);
  const Text inventorySheet = sheetName(SheetRole::Equipment, lang);

  xlsx::PackagePlan plan;
  plan.sheets = {{inventorySheet, false}, {e.notesSheet, false}};
  // The author's name, last editor and saved folder are left empty on purpose.
  plan.core.created = kCreated;
  plan.core.modified = e.modified;
  plan.app.application = u"Microsoft Excel";
  plan.app.appVersion = "16.0300";
  plan.app.partsHeading = u"工作表";
  plan.app.company = true;
  plan.defaultFont = font();
  plan.deflateLevel = 9;

  xlsx::XlsxPackage pkg(std::move(plan));
  Font hyperlink = font(12, false, Color::theme(xlsx::kThemeHyperlink));
  hyperlink.underline = true;
  pkg.styles().defineHyperlinkStyle(hyperlink);
  pkg.setActiveTab(e.activeTab);
  writeInventorySheet(pkg, lang, e);
  writeNotesSheet(pkg, e, maker);
  return pkg.finish();
}

}  // namespace qv
