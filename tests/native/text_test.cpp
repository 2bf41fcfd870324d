#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/json.h"
#include "foundation/text.h"

namespace {

using qv::Text;

TEST(Text, WhiteSpaceSetIsExact) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029,
                     0x202F, 0x205F, 0x3000, 0xFEFF})
    EXPECT_TRUE(qv::isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x85, 0x180E, 0x200B, 0x2060, 0x3001, 0x41})
    EXPECT_FALSE(qv::isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Text, TrimAndFold) {
  struct Case { Text in, trimmed, folded; };
  const Case cases[] = {
      {u"", u"", u""},
      {u" \t\u3000", u"", u""},
      {u"\u3000a  b\n\u00a0c\uFEFF", u"a  b\n\u00a0c", u"a b c"},
      {u"\u200ba\u0085", u"\u200ba\u0085", u"\u200ba\u0085"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::trimText(c.in), c.trimmed);
    EXPECT_EQ(qv::foldText(c.in), c.folded);
  }
}

TEST(Text, LowerCaseFollowsTheUnicodeDefaultMapping) {
  struct Case { Text in, out; };
  const Case cases[] = {
      {u"ABC xyz", u"abc xyz"},
      {u"\u212A", u"k"},                 // Kelvin sign
      {u"\u0130", u"i\u0307"},           // dotted capital I: two code points
      {u"\u03A3", u"\u03C3"},            // a lone sigma is no final sigma
      {u"\u0391\u03A3", u"\u03B1\u03C2"},
      {u"\u0391\u03A3 \u0392", u"\u03B1\u03C2 \u03B2"},
      {u"\u0391\u03A3\u0392", u"\u03B1\u03C3\u03B2"},
      {u"\u0391'\u03A3'", u"\u03B1'\u03C2'"},  // case-ignorable apostrophes skipped
      {u"\U00010400", u"\U00010428"},    // Deseret, outside the BMP
      {u"\xFF21\xFF22", u"\xFF41\xFF42"},  // full-width letters stay full-width
      {u"\xD800" u"A", u"\xD800" u"a"},      // lone surrogates pass through
  };
  for (const auto& c : cases) EXPECT_EQ(qv::toLowerFull(c.in), c.out);
}

TEST(Text, Utf8RoundTripKeepsLoneSurrogates) {
  Text s = u"a\u00e9\u4e2d\U0001F600\xD800z\xDC00";
  EXPECT_EQ(qv::fromUtf8(qv::toUtf8(s)), s);
  EXPECT_EQ(qv::fromUtf8("\xff" "a\xc3"), Text(u"\uFFFDa\uFFFD"));
  EXPECT_EQ(qv::fromUtf8("\xe4\xb8"), Text(u"\uFFFD\uFFFD"));
}

// A cut text keeps n code units and ends with "…"; a surrogate pair stays
// whole or goes whole, a lone surrogate is one code unit like any other.
TEST(Text, CutWithEllipsisNeverSplitsASurrogatePair) {
  struct Case { Text in; std::size_t n; Text out; };
  const Case cases[] = {
      {u"abcdef", 3, u"abc\u2026"},
      {u"ab\U0001F600c", 3, u"ab\u2026"},            // the cut falls inside the pair
      {u"ab\U0001F600c", 4, u"ab\U0001F600\u2026"},  // right after it
      {u"ab\xD800" u"cd", 3, u"ab\xD800\u2026"},     // a lone high surrogate is kept
      {u"ab\xDC00\xDC00", 3, u"ab\xDC00\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::cutWithEllipsis(c.in, c.n), c.out);
}

TEST(Json, ParsesAndWritesWithLoneSurrogates) {
  auto v = qv::parseJson(u"{\"a\":[1,-2.5e3,true,null,\"x\\ud800y\\\"\"],\"a\":{\"b\":{}},\"c\":\"\\u00e9\"}");
  ASSERT_TRUE(v);
  // Duplicate keys: first position, last value, as JSON.parse.
  EXPECT_EQ(qv::writeJson(*v), Text(u"{\"a\":{\"b\":{}},\"c\":\"\u00e9\"}"));
  auto w = qv::parseJson(u"[\"x\\ud800y\", 0.1, 1e21, -0]");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->asArray()[0].asString(), Text(u"x\xD800y"));
  EXPECT_EQ(qv::writeJson(*w), Text(u"[\"x\\ud800y\",0.1,1e+21,0]"));
  // Whole numbers on both sides of the fifteen digits a double holds exactly.
  auto n = qv::parseJson(u"[999999999999999,9007199254740993,-42,-0,12345678901234567890]");
  ASSERT_TRUE(n);
  const auto& a = n->asArray();
  EXPECT_EQ(a[0].asNumber(), 999999999999999.0);
  EXPECT_EQ(a[1].asNumber(), 9007199254740992.0);  // rounds to the nearest double
  EXPECT_EQ(a[2].asNumber(), -42.0);
  EXPECT_TRUE(std::signbit(a[3].asNumber()));
  EXPECT_EQ(a[4].asNumber(), 12345678901234567890.0);
}

// The byte form is the text's code units, each in this machine's byte order.
TEST(Json, WritesTheSameTextAsBytes) {
  auto v = qv::parseJson(u"{\"k\":[\"a\\\"\\n\\ud800\u4e2d\\ud83d\\ude00\",1.5,null,true,{}]}");
  ASSERT_TRUE(v);
  const Text text = qv::writeJson(*v);
  std::vector<std::uint8_t> bytes{0xAB};  // appended after what is there
  qv::writeJsonUtf16Bytes(*v, bytes);
  ASSERT_EQ(bytes.size(), 1 + text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit;
    std::memcpy(&unit, bytes.data() + 1 + 2 * i, 2);
    EXPECT_EQ(unit, text[i]) << i;
  }
}

TEST(Json, RefusesMalformedText) {
  for (const char16_t* bad : {u"", u"{", u"[1,]", u"{\"a\"}", u"01", u"1.", u"\"a", u"\"\t\"", u"tru", u"[1] 2",
                              u"{'a':1}", u"\"\\x\"", u"\"\\u12\"", u"-", u"NaN"})
    EXPECT_FALSE(qv::parseJson(bad)) << qv::toUtf8(bad);
  Text deep(100000, u'[');
  EXPECT_FALSE(qv::parseJson(deep));
}

TEST(Json, TextFormIsAPagesStringConversion) {
  auto v = qv::parseJson(u"[null,true,[1,null,[2,\"a\"]],{\"k\":1},1e-7,\"s\"]");
  ASSERT_TRUE(v);
  const auto& a = v->asArray();
  const Text expected[] = {u"null", u"true", u"1,,2,a", u"[object Object]", u"1e-7", u"s"};
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(qv::jsonToText(a[i]), expected[i]);
}

}  // namespace
