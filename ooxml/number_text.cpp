// Numbers to text and back, the way a web page's String(v) and Number(s) do
// it, so the native and WebAssembly builds write byte-identical files.
//
// Digits come from the C library: printf("%.16e") gives the correctly rounded
// 17 significant digits in glibc and musl alike, and the shortest form is
// found among the roundings to 15, 16 and 17 digits by reading each back.
// Reading back uses std::from_chars where the standard library has it for
// doubles and strtod otherwise (musl, whose strtod ignores the locale); both
// are correctly rounded. The C library's decimal point is never trusted: the
// text is built here from the bare digits.
#include "ooxml/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qv {
namespace {

// Digits d[0..count) of a positive value 0.d × 10^point.
struct Digits {
  char d[24];
  int count = 0;
  int point = 0;
};

// Correctly rounded reading of "<digits>e<exponent>", ASCII only. Returns
// false when the value is out of the double range (the caller knows which
// end from the exponent).
bool readDecimal(const char* first, const char* last, double& out) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  auto r = std::from_chars(first, last, out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == last;
#else
  // Only reached where the C library ignores the locale for numbers (musl).
  char buf[900];
  std::size_t n = static_cast<std::size_t>(last - first);
  if (n >= sizeof buf) return false;
  std::memcpy(buf, first, n);
  buf[n] = '\0';
  out = std::strtod(buf, nullptr);
  return std::isfinite(out);
#endif
}

// Writes d as an integer significand with the exponent that makes it the
// value 0.d × 10^point, and reads it back.
bool readsBackAs(const Digits& x, double v, double* got = nullptr) {
  char buf[48];
  std::memcpy(buf, x.d, static_cast<std::size_t>(x.count));
  char* p = buf + x.count;
  *p++ = 'e';
  auto r = std::to_chars(p, buf + sizeof buf, x.point - x.count);
  double back = 0;
  if (!readDecimal(buf, r.ptr, back)) return false;
  if (got) *got = back;
  return back == v;
}

// printf("%.*e") of a positive finite value, taken apart into its digits.
// Anything between the first digit and the exponent that is not a digit is
// the locale's decimal point and is skipped.
Digits printfDigits(double v, int significant) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, v);
  Digits x;
  const char* p = buf;
  for (; *p && *p != 'e' && *p != 'E'; ++p) {
    if (*p >= '0' && *p <= '9' && x.count < significant) x.d[x.count++] = *p;
  }
  int exp10 = 0;
  if (*p) {
    ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; *p >= '0' && *p <= '9'; ++p) exp10 = exp10 * 10 + (*p - '0');
    if (negative) exp10 = -exp10;
  }
  x.point = exp10 + 1;
  return x;
}

// Adds one unit in the last place; 99..9 becomes 10..0 one place higher.
void incrementLast(Digits& x) {
  int i = x.count - 1;
  while (i >= 0 && x.d[i] == '9') x.d[i--] = '0';
  if (i >= 0) {
    ++x.d[i];
  } else {
    x.d[0] = '1';
    ++x.point;
  }
}

// Rounds the 17 correctly rounded digits to fewer. The result equals the
// correct rounding of the exact value unless the dropped digits are exactly
// a half (5, 50, ...), where the 17 digits may themselves have been rounded
// onto the half; then the C library is asked directly.
Digits roundTo(const Digits& full, int keep, double v) {
  const char* tail = full.d + keep;
  int tailLength = full.count - keep;
  bool half = tail[0] == '5';
  for (int i = 1; half && i < tailLength; ++i) half = tail[i] == '0';
  if (half) return printfDigits(v, keep);
  Digits x = full;
  x.count = keep;
  if (tail[0] >= '5') incrementLast(x);
  return x;
}

void stripTrailingZeros(Digits& x) {
  while (x.count > 1 && x.d[x.count - 1] == '0') --x.count;
}

// The shortest digits that read back as v, and among those the nearest to
// v; v positive and finite.
//
// For a normal v, every decimal of 15 or fewer digits that reads back as v
// lies within 2^-53 of it relatively, closer than half a step of 15 digits,
// so it is the nearest 15-digit rounding of v; and 17 digits always suffice.
// Only the 16-digit length has a choice: at a power of two the interval that
// reads back as v is half as wide below v as above it, so the nearest
// 16-digit decimal may fall short below while the next one above still reads
// back, and that one is then the nearest that does.
//
// A subnormal v has fewer significant bits, so shorter lengths are tried one
// by one; its interval is symmetric, so at each length only the nearest
// rounding can read back.
Digits shortestDigits(double v) {
  Digits full = printfDigits(v, 17);
  if (v < std::numeric_limits<double>::min()) {
    for (int keep = 1; keep < 17; ++keep) {
      Digits x = roundTo(full, keep, v);
      if (readsBackAs(x, v)) {
        stripTrailingZeros(x);
        return x;
      }
    }
    stripTrailingZeros(full);
    return full;
  }
  Digits x = roundTo(full, 15, v);
  if (readsBackAs(x, v)) {
    stripTrailingZeros(x);
    return x;
  }
  x = roundTo(full, 16, v);
  double back = 0;
  if (readsBackAs(x, v, &back)) {
    stripTrailingZeros(x);
    return x;
  }
  if (back != 0 && back < v) {
    incrementLast(x);
    if (readsBackAs(x, v)) {
      stripTrailingZeros(x);
      return x;
    }
  }
  stripTrailingZeros(full);
  return full;
}

// Whole numbers below 2^53 are their own shortest digits.
Digits integerDigits(std::uint64_t n) {
  char rev[20];
  int len = 0;
  do {
    rev[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  Digits x;
  for (int i = len - 1; i >= 0; --i) x.d[x.count++] = rev[i];
  x.point = len;
  stripTrailingZeros(x);
  return x;
}

// Lays out the digits as String(v) does. Returns the length written; out
// holds at least 32 characters.
int layOut(const Digits& x, bool negative, char* out) {
  char* p = out;
  if (negative) *p++ = '-';
  const int k = x.count;
  const int n = x.point;
  if (k <= n && n <= 21) {
    std::memcpy(p, x.d, static_cast<std::size_t>(k));
    p += k;
    for (int i = k; i < n; ++i) *p++ = '0';
  } else if (0 < n && n <= 21) {
    std::memcpy(p, x.d, static_cast<std::size_t>(n));
    p += n;
    *p++ = '.';
    std::memcpy(p, x.d + n, static_cast<std::size_t>(k - n));
    p += k - n;
  } else if (-6 < n && n <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = n; i < 0; ++i) *p++ = '0';
    std::memcpy(p, x.d, static_cast<std::size_t>(k));
    p += k;
  } else {
    *p++ = x.d[0];
    if (k > 1) {
      *p++ = '.';
      std::memcpy(p, x.d + 1, static_cast<std::size_t>(k - 1));
      p += k - 1;
    }
    *p++ = 'e';
    int e = n - 1;
    *p++ = e < 0 ? '-' : '+';
    p = std::to_chars(p, out + 32, e < 0 ? -e : e).ptr;
  }
  return static_cast<int>(p - out);
}

int formatNumber(double v, char* out) {
  if (std::isnan(v)) {
    std::memcpy(out, "NaN", 3);
    return 3;
  }
  if (std::isinf(v)) {
    if (v < 0) {
      std::memcpy(out, "-Infinity", 9);
      return 9;
    }
    std::memcpy(out, "Infinity", 8);
    return 8;
  }
  if (v == 0) {
    out[0] = '0';
    return 1;
  }
  bool negative = v < 0;
  double a = negative ? -v : v;
  constexpr double kTwo53 = 9007199254740992.0;
  Digits x = (a < kTwo53 && a == std::floor(a))
                 ? integerDigits(static_cast<std::uint64_t>(a))
                 : shortestDigits(a);
  return layOut(x, negative, out);
}

// ---- Reading ----

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

int digitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// An unsigned integer in base 2, 8 or 16 of any length, rounded to nearest
// with ties to even. NaN when a digit is missing or out of range.
double readRadixInteger(TextView s, int bitsPerDigit) {
  if (s.empty()) return kNaN;
  const int radix = 1 << bitsPerDigit;
  // The first 54 significant bits (53 and the rounding bit), whether any
  // later bit is set, and how many significant bits there are in all.
  std::uint64_t top = 0;
  std::size_t bits = 0;
  bool sticky = false;
  for (char16_t c : s) {
    int d = digitValue(c);
    if (d >= radix) return kNaN;
    for (int b = bitsPerDigit - 1; b >= 0; --b) {
      unsigned bit = (static_cast<unsigned>(d) >> b) & 1u;
      if (bits == 0 && bit == 0) continue;
      if (bits < 54) {
        top = (top << 1) | bit;
      } else if (bit) {
        sticky = true;
      }
      ++bits;
    }
  }
  if (bits <= 53) return static_cast<double>(top);
  if (bits > 1100) return kInfinity;
  std::uint64_t m = top >> 1;
  if ((top & 1u) && (sticky || (m & 1u))) ++m;
  // A carry out of 53 bits stays exact as a double.
  return std::ldexp(static_cast<double>(m), static_cast<int>(bits - 53));
}

// Digits kept for reading a long decimal; beyond them one sticky digit
// stands for the rest. No halfway point between doubles has more than 767
// significant digits, so this rounds exactly as the whole text would.
constexpr std::size_t kKeptDigits = 800;

// An unsigned decimal literal: digits, optional fraction, optional
// exponent, at least one digit before the exponent. NaN otherwise.
double readUnsignedDecimal(TextView s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  char digits[kKeptDigits + 1];
  std::size_t kept = 0;
  bool dropped = false;     // a non-zero digit beyond the kept ones
  std::size_t seen = 0;     // digits before the exponent, zeros included
  long long point = 0;      // decimal point position relative to the kept digits
  bool started = false;     // a non-zero digit has been met
  auto take = [&](char16_t c, bool fraction) {
    ++seen;
    if (!started && c == u'0') {
      if (fraction) --point;
      return;
    }
    started = true;
    if (!fraction) ++point;
    if (kept < kKeptDigits) {
      digits[kept++] = static_cast<char>(c);
    } else if (c != u'0') {
      dropped = true;
    }
  };
  for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) take(s[i], false);
  if (i < n && s[i] == u'.') {
    for (++i; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) take(s[i], true);
  }
  if (seen == 0) return kNaN;
  long long exponent = 0;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    std::size_t start = i;
    for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) {
      // Far beyond any double's range; saturate rather than overflow.
      if (exponent < 100000000) exponent = exponent * 10 + (s[i] - u'0');
    }
    if (i == start) return kNaN;
    if (negative) exponent = -exponent;
  }
  if (i != n) return kNaN;
  if (!started) return 0.0;
  // Trailing zeros only lengthen the text, unless a sticky digit follows.
  if (!dropped) {
    while (kept > 1 && digits[kept - 1] == '0') --kept;
  }
  // The value is 0.digits × 10^(point + exponent).
  long long place = point + exponent;
  if (place > 310) return kInfinity;
  if (place < -330) return 0.0;
  char buf[kKeptDigits + 24];
  std::memcpy(buf, digits, kept);
  std::size_t len = kept;
  if (dropped) buf[len++] = '1';
  // The exponent applies to the digits read as an integer.
  long long e = place - static_cast<long long>(len);
  buf[len++] = 'e';
  char* end = std::to_chars(buf + len, buf + sizeof buf, e).ptr;
  double out = 0;
  if (!readDecimal(buf, end, out)) return place > 0 ? kInfinity : 0.0;
  return out;
}

}  // namespace

std::string numberToAscii(double v) {
  char buf[32];
  int n = formatNumber(v, buf);
  return std::string(buf, static_cast<std::size_t>(n));
}

Text numberToText(double v) {
  char buf[32];
  int n = formatNumber(v, buf);
  return Text(buf, buf + n);
}

double textToNumber(TextView s) {
  std::size_t b = 0, e = s.size();
  // Every white-space character is in the BMP, so code units suffice.
  while (b < e && isWhiteSpace(s[b])) ++b;
  while (e > b && isWhiteSpace(s[e - 1])) --e;
  s = s.substr(b, e - b);
  if (s.empty()) return 0.0;
  // Radix prefixes take no sign.
  if (s.size() >= 2 && s[0] == u'0') {
    switch (s[1]) {
      case u'x': case u'X': return readRadixInteger(s.substr(2), 4);
      case u'o': case u'O': return readRadixInteger(s.substr(2), 3);
      case u'b': case u'B': return readRadixInteger(s.substr(2), 1);
      default: break;
    }
  }
  bool negative = false;
  if (s[0] == u'+' || s[0] == u'-') {
    negative = s[0] == u'-';
    s.remove_prefix(1);
  }
  double v = s == u"Infinity" ? kInfinity : readUnsignedDecimal(s);
  return negative ? -v : v;
}

}  // namespace qv
