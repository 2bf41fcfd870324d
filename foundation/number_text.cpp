// Numbers to text and back, the way a web page's String(v) and Number(s) do
// it, so the native and WebAssembly builds write byte-identical files.
//
// Writing finds the shortest digits with integer arithmetic alone. Reading
// checks the literal's grammar here and hands the bare ASCII digits to the
// standard library (std::from_chars where it has it for doubles, else musl's
// strtod, which ignores the locale); both round correctly.
#include "foundation/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/separate_call.h"

namespace qv {
namespace {

// Digits d[0..count) of a positive value 0.d × 10^point.
struct Digits {
  char d[24];
  int count = 0;
  int point = 0;
};

void stripTrailingZeros(Digits& x) {
  while (x.count > 1 && x.d[x.count - 1] == '0') --x.count;
}

// The decimal digits of n followed by `exponent` implied zeros.
Digits decimalDigits(std::uint64_t n, int exponent) {
  char rev[20];
  int len = 0;
  do {
    rev[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  Digits x;
  for (int i = len - 1; i >= 0; --i) x.d[x.count++] = rev[i];
  x.point = len + exponent;
  stripTrailingZeros(x);
  return x;
}

// ---- Shortest digits ----
//
// The shortest-digits search below is Ryu (Ulf Adams, 2018): the value's
// rounding interval is scaled by a power of five held to 125 bits, which is
// exact enough to decide every digit, and digits are dropped while the
// interval still holds a shorter decimal. It is integer arithmetic only, so
// both builds give the same digits without help from the C library.

// A 128-bit value as two halves, so no compiler extension is needed.
struct U128 {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
};

// The full 128-bit product a × b.
U128 multiply64(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  U128 r;
  r.lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
  r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
  return r;
}

constexpr int kPow5Bits = 125;
constexpr int kPow5InvCount = 342;
constexpr int kPow5Count = 326;

// Bit length of 5^e (1 for e = 0), for 0 <= e <= 3528.
int pow5Bits(int e) { return static_cast<int>((static_cast<std::uint32_t>(e) * 1217359u) >> 19) + 1; }
// floor(log10(2^e)) for 0 <= e <= 1650.
int log10Pow2(int e) { return static_cast<int>((static_cast<std::uint32_t>(e) * 78913u) >> 18); }
// floor(log10(5^e)) for 0 <= e <= 2620.
int log10Pow5(int e) { return static_cast<int>((static_cast<std::uint32_t>(e) * 732923u) >> 20); }

// 5^i to its top 125 bits, and 2^(bits(5^q) - 1 + 125) / 5^q rounded down
// plus one, computed once with a small big-number type rather than carried
// as a table of constants.
struct Pow5Tables {
  U128 pow[kPow5Count];
  U128 inv[kPow5InvCount];

  Pow5Tables() {
    // p = 5^i exactly; r = floor(2^kTop / 5^i), kept by dividing by 5 at
    // each step, since floor(floor(x) / n) = floor(x / n) for whole n; the
    // same rule then gives floor(2^j / 5^i) as r >> (kTop - j).
    constexpr int kTop = 960;
    std::vector<std::uint32_t> p{1};
    std::vector<std::uint32_t> r(kTop / 32 + 1, 0);
    r.back() = 1;
    for (int i = 0; i < kPow5InvCount; ++i) {
      int bits = bitLength(p);
      if (i < kPow5Count) pow[i] = shiftedTo128(p, bits - kPow5Bits);
      inv[i] = shiftedTo128(r, kTop - (bits - 1 + kPow5Bits));
      if (++inv[i].lo == 0) ++inv[i].hi;
      multiplyBy(p, 5);
      divideBy(r, 5);
    }
  }

  static int bitLength(const std::vector<std::uint32_t>& a) {
    std::size_t top = a.size() - 1;
    while (top > 0 && a[top] == 0) --top;
    int bits = 0;
    for (std::uint32_t t = a[top]; t; t >>= 1) ++bits;
    return static_cast<int>(top) * 32 + bits;
  }
  static void multiplyBy(std::vector<std::uint32_t>& a, std::uint32_t m) {
    std::uint64_t carry = 0;
    for (auto& limb : a) {
      std::uint64_t t = static_cast<std::uint64_t>(limb) * m + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) a.push_back(static_cast<std::uint32_t>(carry));
  }
  static void divideBy(std::vector<std::uint32_t>& a, std::uint32_t d) {
    std::uint64_t rem = 0;
    for (std::size_t k = a.size(); k-- > 0;) {
      std::uint64_t t = (rem << 32) | a[k];
      a[k] = static_cast<std::uint32_t>(t / d);
      rem = t % d;
    }
  }
  // The low 128 bits of a >> shift (a << -shift when shift is negative).
  static U128 shiftedTo128(const std::vector<std::uint32_t>& a, int shift) {
    auto limb = [&](long k) -> std::uint64_t {
      return k >= 0 && static_cast<std::size_t>(k) < a.size() ? a[static_cast<std::size_t>(k)] : 0;
    };
    // Bits from shift upwards, 32 at a time; word is rounded down so that
    // bit stays within 0..31 for a negative shift too.
    long word = shift >= 0 ? shift / 32 : (shift - 31) / 32;
    int bit = shift - static_cast<int>(word) * 32;
    std::uint64_t w[4];
    for (int k = 0; k < 4; ++k) {
      std::uint64_t v = limb(word + k) >> bit;
      if (bit) v |= limb(word + k + 1) << (32 - bit);
      w[k] = v & 0xFFFFFFFFu;
    }
    U128 r;
    r.lo = w[0] | (w[1] << 32);
    r.hi = w[2] | (w[3] << 32);
    return r;
  }
};

const Pow5Tables& pow5Tables() {
  static const Pow5Tables tables;
  return tables;
}

// (m × mul) >> j for 64 <= j < 192, m below 2^55, mul at most 2^125 + 1:
// the product stays below 2^181, so the high half of m × mul.lo plus
// m × mul.hi cannot overflow 128 bits.
std::uint64_t mulShift(std::uint64_t m, const U128& mul, int j) {
  const U128 low = multiply64(m, mul.lo);
  U128 sum = multiply64(m, mul.hi);
  sum.lo += low.hi;
  if (sum.lo < low.hi) ++sum.hi;
  const int k = j - 64;
  if (k >= 64) return sum.hi >> (k - 64);
  if (k == 0) return sum.lo;
  return (sum.lo >> k) | (sum.hi << (64 - k));
}

int pow5Factor(std::uint64_t v) {
  int count = 0;
  while (v != 0 && v % 5 == 0) {
    v /= 5;
    ++count;
  }
  return count;
}
bool multipleOfPow5(std::uint64_t v, int p) { return pow5Factor(v) >= p; }
bool multipleOfPow2(std::uint64_t v, int p) { return (v & ((std::uint64_t{1} << p) - 1)) == 0; }

// The shortest digits that read back as v and, among those, the nearest to
// v, ties to even; v positive and finite. The decimals that read back as v
// are those within half a step of v to either neighbour, the ends included
// when v's significand is even; below a power of two the step is half as
// wide.
Digits shortestDigits(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;

  // v = m2 × 2^e2, two more bits of room for the interval's ends.
  int e2;
  std::uint64_t m2;
  if (biased == 0) {
    e2 = 1 - 1023 - 52 - 2;
    m2 = fraction;
  } else {
    e2 = biased - 1023 - 52 - 2;
    m2 = (std::uint64_t{1} << 52) | fraction;
  }
  const bool acceptBounds = (m2 & 1) == 0;
  const std::uint64_t mv = 4 * m2;
  const int mmShift = (fraction != 0 || biased <= 1) ? 1 : 0;

  // vr, vp, vm: v and the interval's upper and lower ends, scaled to a
  // power of ten and truncated.
  const Pow5Tables& t = pow5Tables();
  std::uint64_t vr, vp, vm;
  int e10;
  bool vmIsTrailingZeros = false;
  bool vrIsTrailingZeros = false;
  if (e2 >= 0) {
    const int q = log10Pow2(e2) - (e2 > 3 ? 1 : 0);
    e10 = q;
    const int k = kPow5Bits + pow5Bits(q) - 1;
    const int i = -e2 + q + k;
    vr = mulShift(4 * m2, t.inv[q], i);
    vp = mulShift(4 * m2 + 2, t.inv[q], i);
    vm = mulShift(4 * m2 - 1 - static_cast<std::uint64_t>(mmShift), t.inv[q], i);
    if (q <= 21) {
      // Only one of mp, mv and mm can be a multiple of 5, if any.
      if (mv % 5 == 0) {
        vrIsTrailingZeros = multipleOfPow5(mv, q);
      } else if (acceptBounds) {
        vmIsTrailingZeros = multipleOfPow5(mv - 1 - static_cast<std::uint64_t>(mmShift), q);
      } else {
        vp -= multipleOfPow5(mv + 2, q) ? 1 : 0;
      }
    }
  } else {
    const int q = log10Pow5(-e2) - (-e2 > 1 ? 1 : 0);
    e10 = q + e2;
    const int i = -e2 - q;
    const int k = pow5Bits(i) - kPow5Bits;
    const int j = q - k;
    vr = mulShift(4 * m2, t.pow[i], j);
    vp = mulShift(4 * m2 + 2, t.pow[i], j);
    vm = mulShift(4 * m2 - 1 - static_cast<std::uint64_t>(mmShift), t.pow[i], j);
    if (q <= 1) {
      // mv = 4 m2 has two trailing zero bits; mm has one when mmShift is 1.
      vrIsTrailingZeros = true;
      if (acceptBounds) {
        vmIsTrailingZeros = mmShift == 1;
      } else {
        --vp;
      }
    } else if (q < 63) {
      vrIsTrailingZeros = multipleOfPow2(mv, q);
    }
  }

  // Drop digits while the interval still holds a shorter decimal.
  int removed = 0;
  int lastRemovedDigit = 0;
  std::uint64_t output;
  if (vmIsTrailingZeros || vrIsTrailingZeros) {
    // Exact ends or an exact value: track them to decide bounds and ties.
    while (vp / 10 > vm / 10) {
      vmIsTrailingZeros &= vm % 10 == 0;
      vrIsTrailingZeros &= lastRemovedDigit == 0;
      lastRemovedDigit = static_cast<int>(vr % 10);
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++removed;
    }
    if (vmIsTrailingZeros) {
      while (vm % 10 == 0) {
        vrIsTrailingZeros &= lastRemovedDigit == 0;
        lastRemovedDigit = static_cast<int>(vr % 10);
        vr /= 10;
        vp /= 10;
        vm /= 10;
        ++removed;
      }
    }
    // Exactly half way: round to even.
    if (vrIsTrailingZeros && lastRemovedDigit == 5 && vr % 2 == 0) lastRemovedDigit = 4;
    output = vr + (((vr == vm && (!acceptBounds || !vmIsTrailingZeros)) || lastRemovedDigit >= 5)
                       ? 1
                       : 0);
  } else {
    bool roundUp = false;
    while (vp / 10 > vm / 10) {
      roundUp = vr % 10 >= 5;
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++removed;
    }
    output = vr + ((vr == vm || roundUp) ? 1 : 0);
  }
  return decimalDigits(output, e10 + removed);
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
  // Whole numbers below 2^53 are their own shortest digits.
  Digits x = (a < kTwo53 && a == std::floor(a)) ? decimalDigits(static_cast<std::uint64_t>(a), 0)
                                                : shortestDigits(a);
  return layOut(x, negative, out);
}

// ---- Reading ----

// Correctly rounded reading of "<digits>e<exponent>", ASCII only. False
// when the value is out of the double range; the caller knows which end.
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
  // The digits are never all zeros, so 0 means the value fell below range.
  return std::isfinite(out) && out != 0;
#endif
}

// Up to 15 digits times or over a power of ten up to 10^22: both operands
// are exact doubles, so the one rounding of the product or quotient is the
// correct result. Most texts in a workbook take this way.
bool readShortDecimal(const char* digits, std::size_t count, long long exponent, double& out) {
#if FLT_EVAL_METHOD == 0
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (count > 15 || exponent < -22 || exponent > 22) return false;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < count; ++i) n = n * 10 + static_cast<unsigned>(digits[i] - '0');
  double d = static_cast<double>(n);
  out = exponent < 0 ? d / kPowers[-exponent] : d * kPowers[exponent];
  return true;
#else
  return false;
#endif
}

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
  double out = 0;
  if (!dropped && readShortDecimal(digits, kept, place - static_cast<long long>(kept), out)) {
    return out;
  }
  char buf[kKeptDigits + 24];
  std::memcpy(buf, digits, kept);
  std::size_t len = kept;
  if (dropped) buf[len++] = '1';
  // The exponent applies to the digits read as an integer.
  long long e = place - static_cast<long long>(len);
  buf[len++] = 'e';
  char* end = std::to_chars(buf + len, buf + sizeof buf, e).ptr;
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

void appendNumberText(Text& out, double v) {
  char buf[32];
  int n = formatNumber(v, buf);
  out.append(buf, buf + n);
}

namespace {

double readNumberText(TextView s) {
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

}  // namespace

double textToNumber(TextView s) {
  // Whole numbers of up to 15 digits (what requests and most cells hold)
  // are exact as doubles. The general reader is a call of its own, so that
  // the module compiles it only for a text that needs it.
  const bool minus = !s.empty() && s[0] == u'-';
  const TextView digits = s.substr(minus ? 1 : 0);
  if (!digits.empty() && digits.size() <= 15 && digits.find_first_not_of(u"0123456789") == TextView::npos) {
    std::uint64_t n = 0;
    for (char16_t c : digits) n = n * 10 + static_cast<std::uint64_t>(c - u'0');
    return minus ? -static_cast<double>(n) : static_cast<double>(n);
  }
  return callSeparately<&readNumberText>(s);
}

}  // namespace qv
