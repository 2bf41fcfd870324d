#include "foundation/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Same double, the sign of zero included; any NaN matches any NaN.
bool sameNumber(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

std::string printable(const qv::Text& t) {
  std::string s;
  for (char16_t u : t) {
    if (u >= 0x20 && u < 0x7f) {
      s.push_back(static_cast<char>(u));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
      s += buf;
    }
  }
  return s.size() > 80 ? s.substr(0, 80) + "..." : s;
}

struct WriteCase {
  double value;
  const char* text;
};

TEST(NumberToText, WritesAsStringDoes) {
  const std::vector<WriteCase> cases = {
      {0.0, "0"},
      {-0.0, "0"},
      {kNaN, "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
      {1, "1"},
      {-1.5, "-1.5"},
      {100, "100"},
      {10000, "10000"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {100.0 / 3, "33.333333333333336"},
      {4.35, "4.35"},
      // Plain notation from 1e-6 up to below 1e21.
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {0.000001234, "0.000001234"},
      {9.999e-7, "9.999e-7"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {123e-20, "1.23e-18"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {999999999999999900000.0, "999999999999999900000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1e23, "1e+23"},
      {1.5e300, "1.5e+300"},
      // Whole numbers around and above 2^53 keep only the digits needed.
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {9007199254740994.0, "9007199254740994"},
      {9223372036854775808.0, "9223372036854776000"},
      // Range ends and subnormals.
      {5e-324, "5e-324"},
      {-5e-324, "-5e-324"},
      {1.5e-323, "1.5e-323"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      // Two 17-digit decimals equally near: the even one.
      {1250000000000000.25, "1250000000000000.2"},
      // A power of two whose nearest 16-digit decimal lies below it, outside
      // the narrower lower half of its interval; the next one above reads back.
      {std::ldexp(1.0, -1017), "7.120236347223045e-307"},
      {std::ldexp(1.0, -1007), "7.291122019556398e-304"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::numberToAscii(c.value), c.text) << "value " << c.text;
    EXPECT_EQ(qv::numberToText(c.value), qv::asciiText(c.text)) << "value " << c.text;
  }
}

struct ReadCase {
  qv::Text text;
  double value;
};

qv::Text repeat(char16_t c, std::size_t n) { return qv::Text(n, c); }

TEST(TextToNumber, ReadsAsNumberDoes) {
  const double two53 = 9007199254740992.0;
  const std::vector<ReadCase> cases = {
      // Empty and white space only.
      {u"", 0},
      {u"   ", 0},
      {u"\u3000\t\n", 0},
      // Decimal literals.
      {u"42", 42},
      {u"+42", 42},
      {u"-42", -42},
      {u"-0", -0.0},
      {u"+0", 0},
      {u"42.", 42},
      {u"42.0", 42},
      {u".5", 0.5},
      {u".5e2", 50},
      {u"4.2E1", 42},
      {u"6e1", 60},
      {u"1e+2", 100},
      {u"-.5e-3", -0.0005},
      {u"00042", 42},
      {u"0.1", 0.1},
      {u"33.333333333333336", 100.0 / 3},
      // White space around, by the trimming set only.
      {u" 60 ", 60},
      {u"\u300060\u3000", 60},
      {u"\ufeff\t\n1\r\u2028", 1},
      {u"60\u0085", kNaN},
      {u"\u008560", kNaN},
      {u"\u180e1", kNaN},
      {u"1\u200b", kNaN},
      // Not decimal literals.
      {u"1_000", kNaN},
      {u"42U", kNaN},
      {u".", kNaN},
      {u"+", kNaN},
      {u"-", kNaN},
      {u"e5", kNaN},
      {u".e5", kNaN},
      {u"1e", kNaN},
      {u"1e+", kNaN},
      {u"1e1.5", kNaN},
      {u"1..2", kNaN},
      {u"--1", kNaN},
      {u"1 2", kNaN},
      {u"\u0663", kNaN},  // Arabic-Indic three
      {u"\uff11", kNaN},  // full-width one
      // Words.
      {u"Infinity", kInf},
      {u"+Infinity", kInf},
      {u"-Infinity", -kInf},
      {u" Infinity ", kInf},
      {u"infinity", kNaN},
      {u"inf", kNaN},
      {u"-inf", kNaN},
      {u"NaN", kNaN},
      {u"nan", kNaN},
      // Radix integers, unsigned only.
      {u"0x3C", 60},
      {u"0X3c", 60},
      {u" 0x10 ", 16},
      {u"0o17", 15},
      {u"0O17", 15},
      {u"0b101", 5},
      {u"0B101", 5},
      {u"0x000000ff", 255},
      {u"0x", kNaN},
      {u"0o", kNaN},
      {u"0b", kNaN},
      {u"-0x10", kNaN},
      {u"+0x10", kNaN},
      {u"0b102", kNaN},
      {u"0o8", kNaN},
      {u"0xg", kNaN},
      {u"0x1.8", kNaN},
      {u"0x1p3", kNaN},
      // Beyond 53 bits: nearest, ties to even.
      {u"0x1fffffffffffff", two53 - 1},
      {u"0x20000000000001", two53},
      {u"0x20000000000003", two53 + 4},
      {u"0x100000000000008", std::ldexp(1.0, 56)},
      {u"0x100000000000018", std::ldexp(1.0, 56) + 32},
      {u"0x100000000000008" + repeat(u'0', 200) + u"1",
       std::ldexp(std::ldexp(1.0, 56) + 16, 804)},
      {u"0xffffffffffffff", std::ldexp(1.0, 56)},
      {u"0x" + repeat(u'f', 255), std::ldexp(1.0, 1020)},
      {u"0x" + repeat(u'f', 256), kInf},
      {u"0b1" + repeat(u'0', 1023), std::ldexp(1.0, 1023)},
      {u"0b1" + repeat(u'0', 1024), kInf},
      // Out of range, and exponents far beyond it.
      {u"1e400", kInf},
      {u"-1e400", -kInf},
      {u"1e-400", 0},
      {u"-1e-400", -0.0},
      {u"0.0e99999", 0},
      {u"1e99999999999999999999", kInf},
      {u"1e-99999999999999999999", 0},
      {u"1" + repeat(u'0', 400) + u"e-400", 1},
      {u"0." + repeat(u'0', 330) + u"1e330", 0.1},
      {u"1.7976931348623157e308", 1.7976931348623157e308},
      {u"1.7976931348623159e308", kInf},
      // Subnormals and the rounding edge below the smallest one.
      {u"4.9e-324", 5e-324},
      {u"2.4703282292062327e-324", 0},
      {u"2.4703282292062328e-324", 5e-324},
      // Half way between 2^53 and 2^53 + 2, and just above it: the far digit
      // decides, even past the digits kept for reading.
      {u"9007199254740993", two53},
      {u"9007199254740993.0000000000000000000000001", two53 + 2},
      {u"9007199254740993." + repeat(u'0', 1000) + u"1", two53 + 2},
      {u"9007199254740993." + repeat(u'0', 1000), two53},
  };
  for (const auto& c : cases) {
    double got = qv::textToNumber(c.text);
    EXPECT_TRUE(sameNumber(got, c.value))
        << "text \"" << printable(c.text) << "\" gave " << got << ", expected " << c.value;
  }
}

TEST(TextToNumber, ReadsBackWhatIsWritten) {
  const std::vector<double> values = {
      0.1,    1.0 / 3, 1e21,   1e-7,         5e-324, 1.7976931348623157e308,
      123e-20, -2.5,   1e-6,   std::ldexp(1.0, -1017), 2.2250738585072014e-308};
  for (double v : values) {
    EXPECT_TRUE(sameNumber(qv::textToNumber(qv::numberToText(v)), v)) << qv::numberToAscii(v);
  }
}

}  // namespace
