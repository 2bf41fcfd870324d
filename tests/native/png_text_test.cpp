// PNG image: the fit and cut modes of drawText, and strokeCell, on the
// recording surface (ASCII 0.5 em, everything else 1 em).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "png_recording_surface.h"
#include "render/png_diagram.h"

namespace {

using qv::Text;
using qv::TextAlign;
using qv::test::RecordingSurface;
using qv::test::SurfaceOp;

// Cut mode exactly as first described: one pass at a time, two code units
// off and "…" on, measuring every pass.
Text cutOnePassAtATime(RecordingSurface& surface, Text text, double maxWidth) {
  while (text.size() > 1 && surface.measureText(text) > maxWidth) {
    text.resize(text.size() - 2);
    text.push_back(u'\u2026');
  }
  return text;
}

std::string hex(const Text& t) {
  std::string out;
  for (char16_t c : t) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X ", unsigned(c));
    out += buf;
  }
  return out;
}

TEST(PngText, CutMode) {
  struct Case {
    const char16_t* text;
    double size, maxWidth;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"abcdef", 10, 30, u"abcdef"},       // exactly the width: kept
      {u"abcdef", 10, 29, u"abc…"},         // "abcd…" is 30 wide
      {u"abcdef", 10, 0, u"…"},             // at worst "…" alone
      {u"", 10, 0, u""},                    //
      {u"W", 10, 1, u"W"},                  // one code unit stays, however wide
      {u"机", 10, 1, u"机"},                //
      {u"ab", 10, 1, u"…"},                 //
      {u"机柜名称", 10, 25, u"机…"},        // "机柜…" is 30 wide
      {u"机柜名称", 10, 40, u"机柜名称"},   //
      {u"a😀b", 10, 20, u"a…"},              // 5 + 10 + 10 + 5
      {u"😀😀", 10, 25, u"\xD83D…"},          // a pair can lose its second half
      {u"Rack-A01", 14, 236, u"Rack-A01"},  //
      {u"x", 14, -1, u"x"},                 //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qv::toUtf8(c.text));
    RecordingSurface surface;
    surface.setFont(400, c.size, {});
    Text got = qv::cutText(surface, c.text, c.maxWidth);
    EXPECT_EQ(hex(got), hex(c.expected));
    RecordingSurface reference;
    reference.setFont(400, c.size, {});
    EXPECT_EQ(hex(got), hex(cutOnePassAtATime(reference, c.text, c.maxWidth)));
    EXPECT_LE(surface.measureCount, reference.measureCount + 1);
  }
}

TEST(PngText, CutModeGivesTheOnePassResultForAnyText) {
  std::mt19937 rng(20240611);
  const char16_t alphabet[] = {u'a', u'W', u' ', u'-', u'机', u'柜', u'\xD83D', u'\xDE00', u'\x2026'};
  for (int round = 0; round < 2000; ++round) {
    Text text;
    const int length = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < length; ++i) text.push_back(alphabet[rng() % std::size(alphabet)]);
    const double maxWidth = std::uniform_int_distribution<int>(-5, 400)(rng) / 2.0;
    const double size = std::uniform_int_distribution<int>(6, 16)(rng);
    RecordingSurface a, b;
    a.setFont(700, size, {});
    b.setFont(700, size, {});
    ASSERT_EQ(hex(qv::cutText(a, text, maxWidth)), hex(cutOnePassAtATime(b, text, maxWidth)))
        << "text " << hex(text) << " size " << size << " max " << maxWidth;
    ASSERT_LE(a.measureCount, b.measureCount + 1);
  }
}

TEST(PngText, CutModeOnAVeryLongNameTakesFewMeasurements) {
  struct Case {
    std::size_t length;
    char16_t unit;
    double size, maxWidth;
    std::size_t keptUnits;  // before the "…"
  };
  const Case cases[] = {
      {30000, u'x', 14, 236, 31},    // 31 × 7 + 14 = 231
      {30000, u'机', 14, 236, 15},   // 15 × 14 + 14 = 224
      {1000000, u'y', 10, 236, 45},  // 45 × 5 + 10 = 235
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    RecordingSurface surface;
    surface.recordMeasures = false;
    surface.setFont(700, c.size, {});
    Text got = qv::cutText(surface, Text(c.length, c.unit), c.maxWidth);
    EXPECT_EQ(got, Text(c.keptUnits, c.unit) + u"…");
    EXPECT_LE(surface.measureCount, 2 * std::log2(double(c.length)) + 2);
  }
}

TEST(PngText, CutModeDrawsWithoutLimit) {
  RecordingSurface surface;
  qv::drawText(surface, u"abcdefghij", 10, 20, 30, {.color = u"#FFFFFF", .bold = true, .size = 10});
  auto texts = surface.only(SurfaceOp::FillText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(qv::toUtf8(texts[0].text), "abcd…");
  EXPECT_EQ(texts[0].maxWidth, std::nullopt);
  EXPECT_EQ(texts[0].weight, 700);
  EXPECT_EQ(texts[0].size, 10);
  EXPECT_EQ(qv::toUtf8(texts[0].color), "#FFFFFF");
}

TEST(PngText, FitMode) {
  struct Case {
    const char16_t* text;
    double size, maxWidth;
    double drawnSize;
  };
  const Case cases[] = {
      {u"abcdefghij", 12, 60, 12},                 // exactly the width
      {u"abcdefghij", 12, 30, 6},                  // shrunk by 30 / 60
      {u"机房机柜图", 27, 100, 27 * 100.0 / 135},  // fractional, unrounded
      {u"", 11, 0, 11},                            //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qv::toUtf8(c.text));
    RecordingSurface surface;
    qv::drawText(surface, c.text, 5, 6, c.maxWidth, {.size = c.size, .fit = true});
    auto fonts = surface.only(SurfaceOp::SetFont);
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts.front().size, c.size);
    EXPECT_EQ(fonts.back().size, c.drawnSize);
    EXPECT_EQ(fonts.back().weight, 400);
    auto texts = surface.only(SurfaceOp::FillText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, Text(c.text));  // shrunk, never cut
    EXPECT_EQ(texts[0].size, c.drawnSize);
    EXPECT_EQ(texts[0].maxWidth, c.maxWidth);  // what is still too wide is narrowed
    EXPECT_EQ(qv::toUtf8(texts[0].color), "#1B2940");
    EXPECT_EQ(texts[0].align, TextAlign::Left);
    EXPECT_EQ(surface.measureCount, 1u);
  }
}

TEST(PngText, FontFamiliesAndNumbers) {
  RecordingSurface surface;
  qv::drawText(surface, 42, 13.5, 16, 23, {.align = TextAlign::Center});
  auto fonts = surface.only(SurfaceOp::SetFont);
  ASSERT_EQ(fonts.size(), 1u);
  const std::vector<Text> families = {u"Microsoft YaHei", u"PingFang SC", u"sans-serif"};
  EXPECT_EQ(fonts[0].families, families);
  EXPECT_EQ(fonts[0].size, 12);
  auto texts = surface.only(SurfaceOp::FillText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(qv::toUtf8(texts[0].text), "42");
  EXPECT_EQ(texts[0].align, TextAlign::Center);
}

TEST(PngText, StrokeCellCoversTheOuterBand) {
  RecordingSurface surface;
  qv::strokeCell(surface, 27, 100, 194, 32);
  qv::strokeCell(surface, 0, 0, 10, 20, u"#FFFFFF");
  auto strokes = surface.only(SurfaceOp::StrokeRect);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(qv::test::rectText(strokes[0]), "27.5,100.5 193x31 #D9E2EC");
  EXPECT_EQ(strokes[0].lineWidth, 1);
  EXPECT_EQ(qv::test::rectText(strokes[1]), "0.5,0.5 9x19 #FFFFFF");
}

}  // namespace
