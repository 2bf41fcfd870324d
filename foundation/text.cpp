#include "foundation/text.h"

#include <algorithm>
#include <iterator>

namespace qv {
namespace {

struct LowerEntry {
  char32_t cp;
  unsigned char length;
  char32_t to[3];
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "foundation/unicode_tables.inc"

template <std::size_t N>
bool inRanges(const CodeRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  if (it == std::begin(ranges)) return false;
  --it;
  return c <= it->last;
}

const LowerEntry* lowerEntry(char32_t c) {
  auto it = std::lower_bound(std::begin(kLowerTable), std::end(kLowerTable), c,
                             [](const LowerEntry& e, char32_t v) { return e.cp < v; });
  if (it == std::end(kLowerTable) || it->cp != c) return nullptr;
  return &*it;
}

bool isCased(char32_t c) { return inRanges(kCasedRanges, c); }
bool isCaseIgnorable(char32_t c) { return inRanges(kCaseIgnorableRanges, c); }

char32_t previousCodePoint(TextView s, std::size_t& i) {
  // i points just past the code point to read; moves to its start.
  char16_t u = s[--i];
  if (u >= 0xDC00 && u <= 0xDFFF && i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF) {
    --i;
    return 0x10000 + ((static_cast<char32_t>(s[i]) - 0xD800) << 10) + (u - 0xDC00);
  }
  return u;
}

// Final sigma: a capital sigma preceded by a cased letter and not followed by
// one, skipping case-ignorable characters on both sides.
bool isFinalSigma(TextView s, std::size_t at, std::size_t after) {
  bool casedBefore = false;
  for (std::size_t i = at; i > 0;) {
    char32_t c = previousCodePoint(s, i);
    if (isCaseIgnorable(c)) continue;
    casedBefore = isCased(c);
    break;
  }
  if (!casedBefore) return false;
  for (std::size_t i = after; i < s.size();) {
    char32_t c = nextCodePoint(s, i);
    if (isCaseIgnorable(c)) continue;
    return !isCased(c);
  }
  return true;
}

}  // namespace

bool isWhiteSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

Text trimText(TextView s) {
  // Every white-space character is in the BMP, so code units suffice.
  std::size_t b = 0, e = s.size();
  while (b < e && isWhiteSpace(s[b])) ++b;
  while (e > b && isWhiteSpace(s[e - 1])) --e;
  return Text(s.substr(b, e - b));
}

Text foldText(TextView s) {
  Text out;
  out.reserve(s.size());
  bool pendingSpace = false;
  for (char16_t u : s) {
    if (isWhiteSpace(u)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(u' ');
    pendingSpace = false;
    out.push_back(u);
  }
  return out;
}

Text removeWhiteSpace(TextView s) {
  Text out;
  out.reserve(s.size());
  for (char16_t u : s)
    if (!isWhiteSpace(u)) out.push_back(u);
  return out;
}

Text toLowerFull(TextView s) {
  Text out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    char32_t c = nextCodePoint(s, i);
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      continue;
    }
    if (c == 0x3A3) {
      appendCodePoint(out, isFinalSigma(s, at, i) ? 0x3C2 : 0x3C3);
      continue;
    }
    if (const LowerEntry* e = lowerEntry(c)) {
      for (unsigned k = 0; k < e->length; ++k) appendCodePoint(out, e->to[k]);
    } else {
      appendCodePoint(out, c);
    }
  }
  return out;
}

char32_t nextCodePoint(TextView s, std::size_t& i) {
  char16_t u = s[i++];
  if (u >= 0xD800 && u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    char16_t lo = s[i++];
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
  }
  return u;
}

void appendCodePoint(Text& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

Text fromUtf8(std::string_view s) {
  Text out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07; min = 0x10000; }
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Surrogates encoded as WTF-8 come back as the code unit they stand for.
    if (ok && c >= min && c <= 0x10FFFF) {
      appendCodePoint(out, c);
      i += len;
    } else {
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string toUtf8(TextView s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) appendUtf8(out, nextCodePoint(s, i));
  return out;
}

Text asciiText(std::string_view s) { return Text(s.begin(), s.end()); }

bool hasLoneSurrogate(TextView s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    if (c > 0xDBFF || i + 1 == s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return true;
    ++i;
  }
  return false;
}

Text cutWithEllipsis(TextView text, std::size_t n) {
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF && text[n] >= 0xDC00 &&
      text[n] <= 0xDFFF)
    --n;
  Text out(text.substr(0, n));
  out += u'\u2026';
  return out;
}

}  // namespace qv
