// The host's form of a page's text: UTF-8, where a lone surrogate (which a
// page's string may hold and UTF-16 systems keep) is written as the three
// bytes UTF-8's pattern gives its code point (ED A0..BF 80..BF). So every
// string of a page crosses into the host and back without loss; plain UTF-8
// is unchanged by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::frame {

// The code point of the sequence at `at` and its length in bytes, surrogates
// in the form above included; length 0 for a byte that starts no such
// sequence.
struct CodePoint {
  std::uint32_t value = 0;
  std::size_t length = 0;
};

inline CodePoint readCodePoint(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  std::uint32_t cp, low;
  if (b0 >= 0xC2 && b0 <= 0xDF) n = 2, cp = b0 & 0x1F, low = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, cp = b0 & 0x0F, low = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, cp = b0 & 0x07, low = 0x10000;
  else return {};
  if (at + n > s.size()) return {};
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < low || cp > 0x10FFFF) return {};
  return {cp, n};
}

inline bool isSurrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

inline void appendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 of the host's form; a byte that starts no sequence becomes U+FFFD.
inline std::u16string utf16FromHostText(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    CodePoint c = readCodePoint(s, at);
    if (!c.length) {
      out += u'\uFFFD';
      ++at;
      continue;
    }
    at += c.length;
    if (c.value < 0x10000) {
      out += static_cast<char16_t>(c.value);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c.value - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c.value - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// The host's form of UTF-16: pairs joined, lone surrogates kept.
inline std::string hostTextFromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    appendCodePoint(out, u);
  }
  return out;
}

// The longest start of `s` that is at most `max_units` UTF-16 code units,
// cut between code points: a surrogate pair, joined or written as its two
// halves in a row, stays whole or is left out whole. A byte that starts no
// sequence counts as the one unit of its U+FFFD.
inline std::string_view leadingUtf16Units(std::string_view s, std::size_t max_units) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < s.size();) {
    CodePoint c = readCodePoint(s, at);
    std::size_t length = c.length ? c.length : 1;
    std::size_t n = c.value >= 0x10000 ? 2 : 1;
    if (c.length && c.value >= 0xD800 && c.value <= 0xDBFF && at + length < s.size()) {
      CodePoint low = readCodePoint(s, at + length);
      if (low.length && low.value >= 0xDC00 && low.value <= 0xDFFF) length += low.length, n = 2;
    }
    if (units + n > max_units) return s.substr(0, at);
    units += n;
    at += length;
  }
  return s;
}

// Plain UTF-8 for what shows the text (a GTK window title): each lone
// surrogate, and any byte that starts no sequence, becomes U+FFFD.
inline std::string displayText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    CodePoint c = readCodePoint(s, at);
    if (!c.length || isSurrogate(c.value)) {
      out += "\xEF\xBF\xBD";
      at += c.length ? c.length : 1;
      continue;
    }
    out.append(s.substr(at, c.length));
    at += c.length;
  }
  return out;
}

}  // namespace qv::frame
