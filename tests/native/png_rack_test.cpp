// PNG image: one rack drawn by drawRack on the recording surface.
#include <gtest/gtest.h>

#include <algorithm>

#include "png_recording_surface.h"
#include "render/png_diagram.h"

namespace {

using qv::Json;
using qv::Text;
using qv::test::RecordingSurface;
using qv::test::SurfaceOp;

std::string n(double v) { return qv::numberToAscii(v); }

// Every call but measurements, as one line each.
std::vector<std::string> describe(const RecordingSurface& surface) {
  std::vector<std::string> out;
  for (const auto& op : surface.ops) {
    switch (op.kind) {
      case SurfaceOp::FillRect:
        out.push_back("fill " + qv::test::rectText(op));
        break;
      case SurfaceOp::StrokeRect:
        out.push_back("stroke " + qv::test::rectText(op) + " w" + n(op.lineWidth));
        break;
      case SurfaceOp::FillText:
        out.push_back("text '" + qv::toUtf8(op.text) + "' " + n(op.x) + "," + n(op.y) +
                      (op.align == qv::TextAlign::Center ? " centre " : " left ") + qv::toUtf8(op.color) + " " +
                      n(op.weight) + " " + n(op.size) + (op.maxWidth ? " max " + n(*op.maxWidth) : ""));
        break;
      default:
        break;
    }
  }
  return out;
}

struct RackFixture {
  std::vector<qv::DeviceRecord> devices;
  qv::RackRecord rack;
};

qv::DeviceRecord device(const char16_t* type, const char16_t* name, int start, int end) {
  qv::DeviceRecord d;
  d.type = type;
  d.name = name;
  d.rack = u"A01";
  d.start = start;
  d.end = end;
  return d;
}

// maxU 3: a one-U server at U3 with three label lines, a two-U UPS below it.
RackFixture twoDevices() {
  RackFixture f;
  auto top = device(u"服务器", u"db  01", 3, 3);
  top.model = u"R740";
  top.serial = u"SN1";
  top.description = u"top";
  f.devices = {top, device(u"UPS", u"ups-1", 1, 2)};
  f.rack = {u"A01", {0, 1}};
  return f;
}

qv::DiagramSettings settings(bool stats, qv::DescriptionMode mode = qv::DescriptionMode::Inside) {
  qv::DiagramSettings s;
  s.maxU = 3;
  s.language = qv::Language::En;
  s.showRackStats = stats;
  s.descriptionMode = mode;
  return s;
}

TEST(PngRack, TitleStatisticsAndGrid) {
  RecordingSurface surface;
  auto f = twoDevices();
  Json colors = Json::object();
  qv::drawRack(surface, f.rack, f.devices, 100, 200, 3, &colors, settings(true));
  auto got = describe(surface);
  const std::vector<std::string> head = {
      "fill 100,200 248x30 #1B2C47",
      "text 'A01' 224,215 centre #FFFFFF 700 14",
      "text '2 devices · 3U' 224,243 centre #64748B 400 10",
      // U3, the top row: number cells, slot, three frames, two numbers
      "fill 100,256 27x32 #F1F5F9",
      "fill 321,256 27x32 #F1F5F9",
      "fill 127,256 194x32 #F8FAFC",
      "stroke 100.5,256.5 26x31 #D9E2EC w1",
      "stroke 127.5,256.5 193x31 #D9E2EC w1",
      "stroke 321.5,256.5 26x31 #D9E2EC w1",
      "text '3' 113.5,272 centre #64748B 400 10",
      "text '3' 334.5,272 centre #64748B 400 10",
      "fill 100,288 27x32 #F1F5F9",
  };
  ASSERT_GE(got.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + head.size()), head);
  // U1 is the last row, then the devices, top one first.
  const std::vector<std::string> tail = {
      "text '1' 113.5,336 centre #64748B 400 10",
      "text '1' 334.5,336 centre #64748B 400 10",
      "fill 127,256 194x32 #4F75DB",
      "stroke 127.5,256.5 193x31 #FFFFFF w1",
  };
  auto at = std::find(got.begin(), got.end(), tail[0]);
  ASSERT_NE(at, got.end());
  EXPECT_EQ(std::vector<std::string>(at, at + tail.size()), tail);
}

TEST(PngRack, DeviceLabelLines) {
  struct Line {
    const char16_t* text;
    double y, size;
  };
  struct Case {
    const char* what;
    qv::DescriptionMode mode;
    std::vector<Line> lines;
  };
  const double pitch3 = 28.0 / 3;
  const Case cases[] = {
      {"three lines in one U",
       qv::DescriptionMode::Inside,
       {{u"R740 SN1", 272 - pitch3, pitch3 / 1.2},
        {u"db 01", 272, pitch3 / 1.2},
        {u"top", 272 + pitch3, pitch3 / 1.2},
        {u"ups-1", 320, 11}}},
      {"two lines in one U",
       qv::DescriptionMode::Hidden,
       {{u"R740 SN1", 265, 11}, {u"db 01", 279, 11}, {u"ups-1", 320, 11}}},
      {"comment mode drops the description",
       qv::DescriptionMode::Comment,
       {{u"R740 SN1", 265, 11}, {u"db 01", 279, 11}, {u"ups-1", 320, 11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSurface surface;
    auto f = twoDevices();
    qv::drawRack(surface, f.rack, f.devices, 100, 200, 3, nullptr, settings(true, c.mode));
    std::vector<SurfaceOp> labels;
    for (const auto& t : surface.only(SurfaceOp::FillText))
      if (t.weight == 700 && t.maxWidth) labels.push_back(t);
    ASSERT_EQ(labels.size(), c.lines.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].text, Text(c.lines[i].text));
      EXPECT_EQ(labels[i].x, 224);
      EXPECT_DOUBLE_EQ(labels[i].y, c.lines[i].y);
      EXPECT_DOUBLE_EQ(labels[i].size, c.lines[i].size);
      EXPECT_EQ(*labels[i].maxWidth, 184);
      EXPECT_EQ(labels[i].align, qv::TextAlign::Center);
      EXPECT_EQ(qv::toUtf8(labels[i].color), "#FFFFFF");
    }
  }
}

TEST(PngRack, WithoutStatisticsTheGridStartsHigher) {
  RecordingSurface surface;
  auto f = twoDevices();
  qv::drawRack(surface, f.rack, f.devices, 0, 0, 3, nullptr, settings(false));
  auto got = describe(surface);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[1], "text 'A01' 124,15 centre #FFFFFF 700 14");
  EXPECT_EQ(got[2], "fill 0,38 27x32 #F1F5F9");
  // The UPS (U1–U2) covers two rows from 38 + 32.
  EXPECT_NE(std::find(got.begin(), got.end(), "fill 27,70 194x64 #429E91"), got.end());
}

TEST(PngRack, DeviceColoursComeFromTheColourMap) {
  RecordingSurface surface;
  auto f = twoDevices();
  Json colors = Json::object();
  colors.set(u"UPS", Json(u"#ABCDEF"));
  colors.set(u"服务器", Json(u"red"));  // invalid: the built-in colour stays
  qv::drawRack(surface, f.rack, f.devices, 0, 0, 3, &colors, settings(true));
  auto got = describe(surface);
  EXPECT_NE(std::find(got.begin(), got.end(), "fill 27,56 194x32 #4F75DB"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "fill 27,88 194x64 #ABCDEF"), got.end());
}

TEST(PngRack, LongNamesAreCutAndLongLinesShrunk) {
  RecordingSurface surface;
  RackFixture f;
  const Text longName(300, u'N');
  f.devices = {device(u"服务器", longName.c_str(), 1, 1)};
  f.rack = {longName, {0}};
  qv::drawRack(surface, f.rack, f.devices, 0, 0, 1, nullptr, settings(false));
  auto texts = surface.only(SurfaceOp::FillText);
  ASSERT_EQ(texts.size(), 4u);  // name, two U numbers, the device line
  // Rack name: 14 px, 7 px a letter, "…" 14: 31 letters fit in 236.
  EXPECT_EQ(texts[0].text, Text(31, u'N') + u"…");
  EXPECT_EQ(texts[0].maxWidth, std::nullopt);
  // The device line keeps every letter at a smaller size, narrowed to 184.
  EXPECT_EQ(texts[3].text, longName);
  EXPECT_DOUBLE_EQ(texts[3].size, 11 * 184.0 / (300 * 5.5));
  EXPECT_EQ(texts[3].maxWidth, 184);
}

}  // namespace
