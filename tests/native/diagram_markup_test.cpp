#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "inventory/inventory_json.h"
#include "inventory/model.h"
#include "inventory/settings.h"
#include "render/diagram_markup.h"
#include "render/html_escape.h"
#include "routines/routines.h"

namespace {

using qv::DeviceRecord;
using qv::InventoryData;
using qv::Json;
using qv::Text;

std::string u8(const Text& t) { return qv::toUtf8(t); }

Json settingsJson(const char16_t* overrides = u"{}") {
  Json s = *qv::parseJson(
      u"{\"maxU\":42,\"perRow\":5,\"language\":\"zh-CN\",\"descriptionMode\":\"inside\",\"showRackStats\":true,"
      u"\"customTypes\":[],\"colors\":{\"服务器\":\"#4F75DB\",\"存储设备\":\"#8367D9\",\"网络设备\":\"#16A6A2\","
      u"\"安全设备\":\"#E69B4B\",\"小型机\":\"#D96D91\",\"台式机\":\"#7A9A65\",\"其他设备\":\"#78859A\"}}");
  Json extra = *qv::parseJson(overrides);
  for (const auto& [k, v] : extra.asObject()) s.set(k, v);
  return s;
}

// Racks in order of first appearance, each rack's devices by end, highest
// first: the shape the workbook reader gives.
InventoryData inventory(std::vector<DeviceRecord> devices) {
  InventoryData data;
  data.devices = std::move(devices);
  for (std::size_t i = 0; i < data.devices.size(); ++i) {
    const DeviceRecord& d = data.devices[i];
    auto rack = std::find_if(data.racks.begin(), data.racks.end(), [&](const auto& r) { return r.name == d.rack; });
    if (rack == data.racks.end()) rack = data.racks.insert(data.racks.end(), qv::RackRecord{d.rack, {}});
    rack->devices.push_back(i);
    if (std::find(data.types.begin(), data.types.end(), d.type) == data.types.end()) data.types.push_back(d.type);
  }
  for (auto& r : data.racks)
    std::stable_sort(r.devices.begin(), r.devices.end(),
                     [&](std::size_t a, std::size_t b) { return data.devices[a].end > data.devices[b].end; });
  return data;
}

DeviceRecord device(Text name, int start, int end, Text model = u"", Text serial = u"", Text description = u"",
                    Text type = u"服务器", Text rack = u"A01", int row = 2) {
  return DeviceRecord{type, name, rack, start, end, description, model, serial, row};
}

std::string render(const InventoryData& data, const Json& settings) { return u8(qv::renderDiagram(data, settings)); }

// The text between `from` and the next `to`, starting at `pos`; advances pos.
std::string between(const std::string& s, const std::string& from, const std::string& to, std::size_t* pos = nullptr) {
  std::size_t start = pos ? *pos : 0;
  std::size_t a = s.find(from, start);
  if (a == std::string::npos) return "<missing>";
  a += from.size();
  std::size_t b = s.find(to, a);
  if (pos) *pos = b;
  return s.substr(a, b - a);
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
  return n;
}

TEST(DiagramMarkup, WorkedExampleByteForByte) {
  InventoryData data = inventory({device(u"设备1", 1, 1, u"Dell R760", u"123456", u"说明文字")});
  EXPECT_EQ(render(data, settingsJson()),
            "<div class=\"preview-toolbar\"><span>1 个机柜 · 1 台设备</span><span>每柜 42U</span></div>"
            "<div class=\"rack-grid\" style=\"--per-row:5;width:706px\">"
            "<div class=\"rack-card\"><div class=\"rack-title\" title=\"A01\">A01</div>"
            "<div class=\"rack-summary\">1 台设备 · 42U</div>"
            "<div class=\"rack-frame\"><div class=\"u-axis\"><span>42U</span><span>21U</span><span>1U</span></div>"
            "<div class=\"rack-slots\" style=\"--max-u:42\">"
            "<div class=\"device-segment\" style=\"top:97.61904761904762%;height:2.380952380952381%;"
            "background:#4F75DB;font-size:0.8488612836438922px\" "
            "title=\"设备1 · 服务器 · U1–U1 · Dell R760 · 123456 · 说明文字\">"
            "<div class=\"device-label\"><span>Dell R760 123456</span><span>设备1</span><span>说明文字</span></div></div>"
            "</div><div class=\"u-axis u-axis-right\"><span>42U</span><span>21U</span><span>1U</span></div></div></div>"
            "</div><div class=\"preview-legend\"><span><i style=\"background:#4F75DB\"></i>服务器</span></div>");
}

TEST(DiagramMarkup, EveryUserTextIsEscaped) {
  // Each field carries the five characters and an entity that must be escaped again.
  const Text bad = u"<b>&amp;\"x'";
  InventoryData data = inventory({DeviceRecord{u"T" + bad, u"N" + bad, u"R" + bad, 2, 3, u"D" + bad, u"M" + bad,
                                               u"S" + bad, 2}});
  const std::string e = "&lt;b&gt;&amp;amp;&quot;x&#39;";
  std::string out = render(data, settingsJson(u"{\"maxU\":4,\"perRow\":1}"));
  EXPECT_EQ(out,
            "<div class=\"preview-toolbar\"><span>1 个机柜 · 1 台设备</span><span>每柜 4U</span></div>"
            "<div class=\"rack-grid\" style=\"--per-row:1;width:130px\">"
            "<div class=\"rack-card\"><div class=\"rack-title\" title=\"R" + e + "\">R" + e + "</div>"
            "<div class=\"rack-summary\">1 台设备 · 4U</div>"
            "<div class=\"rack-frame\"><div class=\"u-axis\"><span>4U</span><span>2U</span><span>1U</span></div>"
            "<div class=\"rack-slots\" style=\"--max-u:4\">"
            "<div class=\"device-segment\" style=\"top:25%;height:50%;background:#6C86BF;font-size:8px\" "
            "title=\"N" + e + " · T" + e + " · U2–U3 · M" + e + " · S" + e + " · D" + e + "\">"
            "<div class=\"device-label\"><span>M" + e + " S" + e + "</span><span>N" + e + "</span><span>D" + e +
            "</span></div></div>"
            "</div><div class=\"u-axis u-axis-right\"><span>4U</span><span>2U</span><span>1U</span></div></div></div>"
            "</div><div class=\"preview-legend\"><span><i style=\"background:#6C86BF\"></i>T" + e + "</span></div>");
  // The raw texts never reach the markup, whatever the field.
  EXPECT_EQ(count(out, "<b>"), 0u);
  EXPECT_EQ(count(out, "x'"), 0u);
}

// The escaper copies the runs between the five characters whole: a
// character at either end, neighbours, the characters next to them in ASCII
// and long runs must all come out as a one-by-one replacement gives them.
TEST(HtmlEscape, RunsAndEntitiesAtEveryPosition) {
  struct Row {
    Text in, out;
  };
  const Text longRun(5000, u'x');
  const Row rows[] = {
      {u"", u""},
      {u"&", u"&amp;"},
      {u"<>", u"&lt;&gt;"},
      {u"\"'", u"&quot;&#39;"},
      {u"a&b", u"a&amp;b"},
      {u"&ab'", u"&amp;ab&#39;"},
      {u"=?@;%!#$()", u"=?@;%!#$()"},
      {u"&amp;", u"&amp;amp;"},
      {u"机柜<1>\U0001F600", u"机柜&lt;1&gt;\U0001F600"},
      {Text(u"\xd800<") + u'\0' + u"'", Text(u"\xd800&lt;") + u'\0' + u"&#39;"},
      {longRun + u"\"" + longRun, longRun + u"&quot;" + longRun},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(qv::toUtf8(qv::escapeHtml(r.in)), qv::toUtf8(r.out));
    Text appended = u"kept";
    qv::appendEscapedHtml(appended, r.in);
    EXPECT_EQ(qv::toUtf8(appended), qv::toUtf8(u"kept" + r.out));
  }
}

TEST(DiagramMarkup, BlockGeometryAndFontSize) {
  struct Case {
    int maxU, start, end;
    Text model, description;  // name is always set: 1 line, +1 with model, +1 with description
    std::string style;
  };
  const Case cases[] = {
      {1, 1, 1, u"", u"", "top:0%;height:100%;background:#4F75DB;font-size:8px"},
      {1, 1, 1, u"m", u"d", "top:0%;height:100%;background:#4F75DB;font-size:8px"},
      {42, 1, 1, u"", u"", "top:97.61904761904762%;height:2.380952380952381%;background:#4F75DB;font-size:2.5465838509316767px"},
      {42, 1, 1, u"m", u"", "top:97.61904761904762%;height:2.380952380952381%;background:#4F75DB;font-size:1.2732919254658384px"},
      {42, 1, 1, u"m", u"d", "top:97.61904761904762%;height:2.380952380952381%;background:#4F75DB;font-size:0.8488612836438922px"},
      {42, 40, 42, u"", u"", "top:0%;height:7.142857142857142%;background:#4F75DB;font-size:8px"},
      {42, 39, 40, u"m", u"", "top:4.761904761904762%;height:4.761904761904762%;background:#4F75DB;font-size:4.285714285714286px"},
      {3, 2, 2, u"", u"", "top:33.33333333333333%;height:33.33333333333333%;background:#4F75DB;font-size:8px"},
      {60, 1, 1, u"m", u"d", "top:98.33333333333333%;height:1.6666666666666667%;background:#4F75DB;font-size:0.24637681159420283px"},
      // Where 8 px is first reached at 42 U: 2 units with one line, 4 with two, 5 with three.
      {42, 1, 2, u"", u"", "top:95.23809523809523%;height:4.761904761904762%;background:#4F75DB;font-size:8px"},
      {42, 1, 4, u"m", u"", "top:90.47619047619048%;height:9.523809523809524%;background:#4F75DB;font-size:8px"},
      {42, 1, 5, u"m", u"d", "top:88.09523809523809%;height:11.904761904761903%;background:#4F75DB;font-size:8px"},
      {42, 1, 4, u"m", u"d", "top:90.47619047619048%;height:9.523809523809524%;background:#4F75DB;font-size:6.873706004140787px"},
      {42, 1, 3, u"m", u"", "top:92.85714285714286%;height:7.142857142857142%;background:#4F75DB;font-size:7.2981366459627335px"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxU << " U" << c.start << "-U" << c.end);
    InventoryData data = inventory({device(u"n", c.start, c.end, c.model, u"", c.description)});
    std::string maxU = "{\"maxU\":" + std::to_string(c.maxU) + "}";
    std::string out = render(data, settingsJson(qv::fromUtf8(maxU).c_str()));
    EXPECT_EQ(between(out, "<div class=\"device-segment\" style=\"", "\""), c.style);
  }
}

TEST(DiagramMarkup, ScalesAndGridWidth) {
  struct Case {
    int maxU, perRow;
    std::string scale, grid;
  };
  const Case cases[] = {
      {42, 5, "<span>42U</span><span>21U</span><span>1U</span>", "--per-row:5;width:706px"},
      {5, 1, "<span>5U</span><span>3U</span><span>1U</span>", "--per-row:1;width:130px"},
      {2, 10, "<span>2U</span><span>1U</span><span>1U</span>", "--per-row:10;width:1426px"},
      {1, 2, "<span>1U</span><span>1U</span><span>1U</span>", "--per-row:2;width:274px"},
  };
  for (const auto& c : cases) {
    InventoryData data = inventory({device(u"n", 1, 1)});
    std::string s = "{\"maxU\":" + std::to_string(c.maxU) + ",\"perRow\":" + std::to_string(c.perRow) + "}";
    std::string out = render(data, settingsJson(qv::fromUtf8(s).c_str()));
    EXPECT_EQ(between(out, "<div class=\"u-axis\">", "</div>"), c.scale);
    EXPECT_EQ(between(out, "<div class=\"u-axis u-axis-right\">", "</div>"), c.scale);
    EXPECT_EQ(between(out, "<div class=\"rack-grid\" style=\"", "\""), c.grid);
    EXPECT_EQ(between(out, "<div class=\"rack-slots\" style=\"", "\""), "--max-u:" + std::to_string(c.maxU));
  }
}

TEST(DiagramMarkup, SettingsGivenAsTextAreTakenAsNumbers) {
  InventoryData data = inventory({device(u"n", 1, 1)});
  std::string out = render(data, settingsJson(u"{\"maxU\":\" 0x3C \",\"perRow\":\"1e1\"}"));
  EXPECT_EQ(between(out, "<div class=\"rack-grid\" style=\"", "\""), "--per-row:10;width:1426px");
  EXPECT_EQ(between(out, "<div class=\"u-axis\">", "</div>"), "<span>60U</span><span>30U</span><span>1U</span>");
}

TEST(DiagramMarkup, DescriptionModes) {
  struct Case {
    const char16_t* settings;
    std::string tooltip, label;
  };
  const Text description = u"line one\n  line two";
  const Case cases[] = {
      {u"{\"descriptionMode\":\"inside\"}", "db  01 · 服务器 · U7–U7 · R740 · line one\n  line two",
       "<span>R740</span><span>db 01</span><span>line one line two</span>"},
      {u"{\"descriptionMode\":null}", "db  01 · 服务器 · U7–U7 · R740 · line one\n  line two",
       "<span>R740</span><span>db 01</span><span>line one line two</span>"},
      {u"{\"descriptionMode\":\"comment\"}", "db  01 · 服务器 · U7–U7 · R740 · line one\n  line two",
       "<span>R740</span><span>db 01</span>"},
      {u"{\"descriptionMode\":\"hidden\"}", "db  01 · 服务器 · U7–U7 · R740", "<span>R740</span><span>db 01</span>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.settings));
    InventoryData data = inventory({device(u"db  01", 7, 7, u"R740", u"", description)});
    Json s = settingsJson(c.settings);
    if (s.find(u"descriptionMode")->isNull()) s.asObject().erase(s.asObject().begin() + 3);  // absent, not null
    std::string out = render(data, s);
    EXPECT_EQ(between(out, "px\" title=\"", "\"><div class=\"device-label\">"), c.tooltip);
    EXPECT_EQ(between(out, "<div class=\"device-label\">", "</div>"), c.label);
  }
}

TEST(DiagramMarkup, TooltipAndLabelsDropEmptyParts) {
  struct Case {
    Text model, serial;
    std::string tooltip, label;
  };
  const Case cases[] = {
      {u"", u"", "web · 服务器 · U3–U5", "<span>web</span>"},
      {u"R740", u"", "web · 服务器 · U3–U5 · R740", "<span>R740</span><span>web</span>"},
      {u"", u"SN9", "web · 服务器 · U3–U5 · SN9", "<span>SN9</span><span>web</span>"},
      {u"R740 \u3000x", u"SN9", "web · 服务器 · U3–U5 · R740 \u3000x · SN9", "<span>R740 x SN9</span><span>web</span>"},
  };
  for (const auto& c : cases) {
    InventoryData data = inventory({device(u"web", 3, 5, c.model, c.serial)});
    std::string out = render(data, settingsJson());
    EXPECT_EQ(between(out, "px\" title=\"", "\"><div class=\"device-label\">"), c.tooltip);
    EXPECT_EQ(between(out, "<div class=\"device-label\">", "</div>"), c.label);
  }
}

TEST(DiagramMarkup, StatisticsOnAndOff) {
  InventoryData data = inventory({device(u"a", 1, 1, u"", u"", u"", u"服务器", u"A", 2),
                                  device(u"b", 2, 2, u"", u"", u"", u"服务器", u"A", 3),
                                  device(u"c", 1, 1, u"", u"", u"", u"服务器", u"B", 4)});
  struct Case {
    const char16_t* settings;
    std::size_t summaries;
    std::string first;
  };
  const Case cases[] = {
      {u"{\"showRackStats\":true}", 2, "<div class=\"rack-summary\">2 台设备 · 42U</div>"},
      {u"{\"showRackStats\":null}", 2, "<div class=\"rack-summary\">2 台设备 · 42U</div>"},
      {u"{\"showRackStats\":false}", 0, "<div class=\"rack-frame\">"},
  };
  for (const auto& c : cases) {
    std::string out = render(data, settingsJson(c.settings));
    EXPECT_EQ(count(out, "rack-summary"), c.summaries);
    std::size_t title = out.find("title=\"A\">A</div>");
    ASSERT_NE(title, std::string::npos);
    EXPECT_EQ(out.substr(title + 17, c.first.size()), c.first);
  }
}

TEST(DiagramMarkup, TextsFollowTheLanguage) {
  InventoryData data = inventory({device(u"a", 1, 1, u"", u"", u"", u"Servers", u"A", 2),
                                  device(u"b", 1, 1, u"", u"", u"", u"服务器", u"B", 3)});
  struct Case {
    const char16_t* language;
    std::string toolbar, summary, type;
  };
  const Case cases[] = {
      {u"{\"language\":\"zh-CN\"}", "<span>2 个机柜 · 2 台设备</span><span>每柜 42U</span>", "1 台设备 · 42U", "服务器"},
      {u"{\"language\":\"zh-TW\"}", "<span>2 個機櫃 · 2 台設備</span><span>每櫃 42U</span>", "1 台設備 · 42U", "伺服器"},
      {u"{\"language\":\"en\"}", "<span>2 racks · 2 devices</span><span>42U per rack</span>", "1 devices · 42U", "Server"},
      {u"{\"language\":\"EN\"}", "<span>2 个机柜 · 2 台设备</span><span>每柜 42U</span>", "1 台设备 · 42U", "服务器"},
  };
  for (const auto& c : cases) {
    std::string out = render(data, settingsJson(c.language));
    EXPECT_EQ(between(out, "<div class=\"preview-toolbar\">", "</div>"), c.toolbar);
    EXPECT_EQ(between(out, "<div class=\"rack-summary\">", "</div>"), c.summary);
    EXPECT_EQ(between(out, "px\" title=\"", "\"><div"), "a · " + c.type + " · U1–U1");
    // Two texts of one built-in type: two legend entries, one name, one colour.
    std::string entry = "<span><i style=\"background:#4F75DB\"></i>" + c.type + "</span>";
    EXPECT_EQ(between(out, "<div class=\"preview-legend\">", "</div>"), entry + entry);
  }
}

TEST(DiagramMarkup, ColoursComeFromTheSettingsThenTheTypeThenThePalette) {
  struct Case {
    Text type;
    const char16_t* colors;
    std::string color;
  };
  const Case cases[] = {
      {u"UPS", u"{}", "#429E91"},
      {u"abc", u"{}", "#6C86BF"},
      {u"UPS", u"{\"UPS\":\"#a1B2c3\"}", "#a1B2c3"},
      {u"Server", u"{\"服务器\":\"red\"}", "#4F75DB"},
      {u"Server", u"{\"服务器\":\"#000001\"}", "#000001"},
      {u"Server", u"{\"Server\":\"#000002\",\"服务器\":\"#000001\"}", "#000002"},
      {u"服务器", u"null", "#4F75DB"},
  };
  for (const auto& c : cases) {
    InventoryData data = inventory({device(u"n", 1, 1, u"", u"", u"", c.type)});
    Json s = settingsJson();
    s.set(u"colors", *qv::parseJson(c.colors));
    std::string out = render(data, s);
    EXPECT_EQ(between(out, ";background:", ";"), c.color);
    EXPECT_EQ(between(out, "<i style=\"background:", "\""), c.color);
  }
}

TEST(DiagramMarkup, RacksAndDevicesKeepTheirOrder) {
  InventoryData data = inventory({device(u"r2", 1, 2, u"", u"", u"", u"服务器", u"B", 2),
                                  device(u"r3", 10, 12, u"", u"", u"", u"存储设备", u"A", 3),
                                  device(u"r4", 5, 6, u"", u"", u"", u"服务器", u"B", 4)});
  std::string out = render(data, settingsJson());
  EXPECT_LT(out.find("title=\"B\""), out.find("title=\"A\""));
  std::size_t pos = 0;
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) order.push_back(between(out, "<div class=\"device-label\"><span>", "</span>", &pos));
  EXPECT_EQ(order, (std::vector<std::string>{"r4", "r2", "r3"}));
  EXPECT_EQ(between(out, "<div class=\"preview-legend\">", "</div>"),
            "<span><i style=\"background:#4F75DB\"></i>服务器</span><span><i style=\"background:#8367D9\"></i>存储设备</span>");
}

TEST(DiagramMarkup, NoInventoryGivesTheEmptyText) {
  EXPECT_EQ(qv::renderDiagram(nullptr, settingsJson()), Text());
  // Whatever the settings: there is nothing to draw with them.
  for (const Json& s : {settingsJson(u"{\"maxU\":0}"), settingsJson(u"{\"descriptionMode\":\"Inside\",\"perRow\":\"x\"}"),
                        Json::object(), Json(nullptr)})
    EXPECT_EQ(qv::renderDiagram(nullptr, s), Text());
}

TEST(DiagramMarkup, SettingsAreCheckedFirst) {
  struct Case {
    const char16_t* settings;
    std::vector<std::string> issues;
  };
  const Case cases[] = {
      {u"{\"maxU\":0}", {"机柜最大 U 数需为 1–60 的整数。"}},
      {u"{\"maxU\":61,\"perRow\":11,\"language\":\"en\"}",
       {"Rack capacity must be an integer from 1 to 60.", "Racks per row must be an integer from 1 to 10."}},
      {u"{\"descriptionMode\":\"Inside\",\"showRackStats\":\"false\"}", {"设备说明显示方式无效。", "机柜统计显示设置无效。"}},
  };
  InventoryData data = inventory({device(u"n", 1, 1)});
  for (const auto& c : cases) {
    try {
      qv::renderDiagram(data, settingsJson(c.settings));
      ADD_FAILURE() << "expected an InputError for " << u8(c.settings);
    } catch (const qv::InputError& e) {
      std::vector<std::string> got;
      for (const auto& i : e.issues()) got.push_back(u8(i));
      EXPECT_EQ(got, c.issues);
    }
  }
}

// The routine as the pages call it: the inventory as JSON.
TEST(DiagramMarkupApi, RendersTheInventoryGivenAsJson) {
  InventoryData data = inventory({device(u"a", 1, 2, u"m", u"s", u"d", u"服务器", u"B", 2),
                                  device(u"b", 3, 4, u"", u"", u"", u"UPS", u"A", 3),
                                  device(u"c", 5, 9, u"", u"", u"", u"服务器", u"B", 4)});
  Json settings = settingsJson();
  Json::Array args{qv::inventoryToJson(data), settings};
  EXPECT_EQ(u8(qv::routines::call(u"renderDiagram", args).value.asString()), render(data, settings));

  EXPECT_EQ(qv::routines::call(u"renderDiagram", Json::Array{Json(nullptr), settings}).value, Json(u""));
  EXPECT_EQ(qv::routines::call(u"renderDiagram", Json::Array{Json(nullptr), Json(nullptr)}).value, Json(u""));
  EXPECT_EQ(qv::routines::call(u"renderDiagram", Json::Array{}).value, Json(u""));
  // Settings are looked at before the inventory's shape.
  EXPECT_THROW(qv::routines::call(u"renderDiagram", Json::Array{Json(u"x"), Json::object()}), qv::InputError);
}

TEST(DiagramMarkupApi, MalformedInventoriesAreOrdinaryErrors) {
  const char16_t* cases[] = {
      u"\"text\"",
      u"{\"devices\":{}}",
      u"{\"devices\":[null]}",
      u"{\"devices\":[{\"name\":\"a\",\"start\":\"1\",\"end\":1,\"sourceRow\":2}]}",
      u"{\"devices\":[{\"name\":\"a\",\"start\":1.5,\"end\":2,\"sourceRow\":2}]}",
      u"{\"devices\":[{\"name\":\"a\",\"start\":1,\"end\":1e300,\"sourceRow\":2}]}",
      u"{\"racks\":[{\"name\":\"A\",\"devices\":[7]}]}",
      u"{\"racks\":[3]}",
      u"{\"devices\":[{\"name\":\"a\",\"start\":1,\"end\":1,\"sourceRow\":2}],\"racks\":[{\"devices\":[1]}]}",
      u"{\"devices\":[{\"name\":\"a\",\"start\":1,\"end\":1,\"sourceRow\":2}],\"racks\":[{\"devices\":[0.5]}]}",
      u"{\"devices\":[{\"name\":\"a\",\"start\":1,\"end\":1,\"sourceRow\":2}],\"racks\":[{\"devices\":[-1]}]}",
      u"{\"types\":\"x\"}",
  };
  for (const char16_t* c : cases) {
    SCOPED_TRACE(u8(c));
    EXPECT_THROW(qv::routines::call(u"renderDiagram", Json::Array{*qv::parseJson(c), settingsJson()}),
                 std::invalid_argument);
  }
}

TEST(InventoryJson, RoundTripsAndMatchesRackCopiesToDevices) {
  InventoryData data = inventory({device(u"a", 1, 2, u"m", u"s", u"d", u"服务器", u"B", 2),
                                  device(u"b", 3, 4, u"", u"", u"", u"UPS", u"A", 3),
                                  device(u"c", 5, 9, u"", u"", u"", u"服务器", u"B", 4)});
  Json json = qv::inventoryToJson(data);
  EXPECT_EQ(u8(qv::writeJson(*json.find(u"devices")->at(0))),
            "{\"type\":\"服务器\",\"name\":\"a\",\"rack\":\"B\",\"start\":1,\"end\":2,\"description\":\"d\","
            "\"model\":\"m\",\"serial\":\"s\",\"sourceRow\":2}");
  InventoryData back = qv::inventoryFromJson(json);
  ASSERT_EQ(back.devices.size(), 3u);
  ASSERT_EQ(back.racks.size(), 2u);
  EXPECT_EQ(back.racks[0].devices, (std::vector<std::size_t>{2, 0}));
  EXPECT_EQ(back.racks[1].devices, (std::vector<std::size_t>{1}));
  EXPECT_EQ(back.types, data.types);
  EXPECT_EQ(qv::writeJson(qv::inventoryToJson(back)), qv::writeJson(json));

  // The pages send a rack's devices as indexes into devices.
  Json indexed = json;
  Json& rackB = indexed.asObject()[1].second.asArray()[0].asObject()[1].second;
  rackB = *qv::parseJson(u"[2,0]");
  InventoryData fromIndexes = qv::inventoryFromJson(indexed);
  EXPECT_EQ(fromIndexes.devices.size(), 3u);
  EXPECT_EQ(fromIndexes.racks[0].devices, (std::vector<std::size_t>{2, 0}));
  EXPECT_EQ(qv::writeJson(qv::inventoryToJson(fromIndexes)), qv::writeJson(json));
}

TEST(InventoryJson, ARackCopyThePageChangedIsDrawnAsGiven) {
  InventoryData data = inventory({device(u"a", 1, 2), device(u"b", 3, 4, u"", u"", u"", u"服务器", u"A01", 3)});
  Json json = qv::inventoryToJson(data);
  // The page replaced the rack's copy of row 3 only.
  Json& copy = json.asObject()[1].second.asArray()[0].asObject()[1].second.asArray()[0];
  copy.set(u"name", Json(u"renamed"));
  InventoryData back = qv::inventoryFromJson(json);
  ASSERT_EQ(back.devices.size(), 3u);
  EXPECT_EQ(back.devices[2].name, u"renamed");
  EXPECT_EQ(back.racks[0].devices, (std::vector<std::size_t>{2, 0}));
  // Absent lists and texts are empty, numbers as given.
  InventoryData sparse = qv::inventoryFromJson(
      *qv::parseJson(u"{\"devices\":[{\"name\":\"x\",\"start\":1,\"end\":1,\"sourceRow\":2,\"model\":null,\"serial\":7}]}"));
  ASSERT_EQ(sparse.devices.size(), 1u);
  EXPECT_EQ(sparse.devices[0].model, u"");
  EXPECT_EQ(sparse.devices[0].serial, u"7");
  EXPECT_TRUE(sparse.racks.empty());
  EXPECT_TRUE(sparse.types.empty());
}

}  // namespace
