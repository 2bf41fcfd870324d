/*
 * Turns UTF-16 or UTF-8 text into escaped UTF-8 XML, kept in a growing char buffer and passed on
 * in pieces, either to a sink callback or appended to a caller's string. open() writes '<' and the
 * name but leaves the start tag open, so attr calls can add to it; a later open, text, raw or
 * close ends it first. close() writes "/>" while the start tag is still open, and otherwise an end
 * tag named from stack_. finish() closes every open element and flushes. Free helpers judge and
 * clean UTF-16 text of code units XML forbids.
 */
#include "ooxml/xml_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "foundation/number_text.h"

namespace qv {
namespace {

// A code unit that is dropped wherever it stands (surrogates are judged in pairs).
inline bool droppedUnit(char16_t c) {
  // C0 controls other than tab, line feed and carriage return are not XML characters: 0x01 is
  // dropped, 0x09 is kept.
  if (c < 0x20) return c != 0x09 && c != 0x0A && c != 0x0D;
  // From 0x20 up only DEL and the noncharacters U+FFFE and U+FFFF are dropped; surrogates pass
  // here and the callers judge them.
  return c == 0x7F || c == 0xFFFE || c == 0xFFFF;
}

inline bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A surrogate without its pair is written as U+FFFD, as a page shows it:
// the reader of the file sees that a character stood there.
constexpr char16_t kReplacement = 0xFFFD;

// Escape for one ASCII character, or nullptr when it is written as itself.
inline const char* escapeFor(char c, bool inAttribute, bool allQuotes) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return inAttribute || allQuotes ? "&quot;" : nullptr;
    case '\'':
      return allQuotes ? "&apos;" : nullptr;
    case '\r':
      return "&#13;";
    case '\n':
      return inAttribute ? "&#10;" : nullptr;
    case '\t':
      return inAttribute ? "&#9;" : nullptr;
    default:
      return nullptr;
  }
}

// The longest string escapeFor returns ("&quot;", "&apos;"). It also covers UTF-8: one code unit
// gives at most three bytes, and a pair gives four for two units.
constexpr std::size_t kLongestEscape = 6;

// U+FFFD as its three UTF-8 bytes; the caller must have room for them.
inline char* putReplacement(char* p) {
  *p++ = static_cast<char>(0xEF);
  *p++ = static_cast<char>(0xBF);
  *p++ = static_cast<char>(0xBD);
  return p;
}

}  // namespace

// Fails on any dropped unit, any low surrogate standing alone, and any high surrogate not directly
// followed by a low one: D83D DE00 passes, DE00 alone fails.
bool isXmlSafe(TextView s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (droppedUnit(c) || isLow(c)) return false;
    if (isHigh(c)) {
      if (i + 1 >= s.size() || !isLow(s[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

// Text that passes isXmlSafe is copied unchanged. Otherwise {0x41, 0xD800, 0x01, 0x42} gives
// {0x41, 0xFFFD, 0x42}: the lone surrogate is replaced and the control is removed.
Text xmlSafeText(TextView s) {
  if (isXmlSafe(s)) return Text(s);
  Text out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (isHigh(c) && i + 1 < s.size() && isLow(s[i + 1])) {
      out.push_back(c);
      out.push_back(s[++i]);
      continue;
    }
    if (isHigh(c) || isLow(c)) {
      out.push_back(kReplacement);
      continue;
    }
    if (droppedUnit(c)) continue;
    out.push_back(c);
  }
  return out;
}

// Judges units one by one and leaves surrogates alone, unlike isXmlSafe.
bool hasDroppedUnits(TextView s) { return std::any_of(s.begin(), s.end(), droppedUnit); }

Text withoutDroppedUnits(TextView s) {
  Text out;
  out.reserve(s.size());
  for (char16_t c : s)
    if (!droppedUnit(c)) out.push_back(c);
  return out;
}

// A small buffer grows to what a piece needs; one of a sink's size is made at once.
constexpr std::size_t kDirectBuffer = 16 * 1024;
// Allocated beyond the flush limit, so the buffer has room past it.
constexpr std::size_t kSlack = 1024;

XmlWriter::XmlWriter(Sink sink, std::size_t bufferBytes) : sink_(std::move(sink)), limit_(bufferBytes) {
  grow(bufferBytes + kSlack);
}

// Writing to a string uses kDirectBuffer as the limit, whatever the size of the string.
XmlWriter::XmlWriter(std::string& out) : direct_(&out), limit_(kDirectBuffer) { grow(kDirectBuffer + kSlack); }

// What a string's owner has not yet taken with finish() still reaches it.
XmlWriter::~XmlWriter() {
  // Only for a string target: a sink gets nothing here.
  if (direct_ && cur_ != begin_) direct_->append(begin_, cur_);
}

// Ensures n free bytes. With 100 allocated, 90 used and n = 20, want = max(200, 110) = 200. Used
// bytes are copied, and pointers into the old buffer no longer hold.
void XmlWriter::grow(std::size_t n) {
  const std::size_t used = static_cast<std::size_t>(cur_ - begin_);
  const std::size_t have = static_cast<std::size_t>(end_ - begin_);
  if (have - used >= n) return;
  const std::size_t want = std::max(have * 2, used + n);
  std::unique_ptr<char[]> bigger(new char[want]);
  if (used) std::memcpy(bigger.get(), begin_, used);
  buffer_ = std::move(bigger);
  begin_ = buffer_.get();
  cur_ = begin_ + used;
  end_ = begin_ + want;
}

// Digits are produced backwards into 24 chars. Negating in unsigned arithmetic covers INT64_MIN: 0
// - 2^63 as uint64 is 2^63, which is 19 digits plus the sign. -305 gives "305", then '-'.
void XmlWriter::putInteger(std::int64_t v) {
  char digits[24];
  int n = 24;
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    digits[--n] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) digits[--n] = '-';
  put(std::string_view(digits + n, static_cast<std::size_t>(24 - n)));
}

XmlWriter& XmlWriter::declaration() {
  raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  return *this;
}

XmlWriter& XmlWriter::open(std::string_view name) {
  endStartTag();
  char* p = room(name.size() + 1);
  *p = '<';
  std::memcpy(p + 1, name.data(), name.size());
  cur_ = p + 1 + name.size();
  stack_.push_back(name);
  startOpen_ = true;
  return *this;
}

// The value goes in unescaped; the 4 extra bytes are the space, '=' and the two quotes.
XmlWriter& XmlWriter::attrRaw(std::string_view name, std::string_view value) {
  if (!startOpen_) throw std::logic_error("XmlWriter: attribute outside a start tag");
  char* p = room(name.size() + value.size() + 4);
  *p++ = ' ';
  std::memcpy(p, name.data(), name.size());
  p += name.size();
  *p++ = '=';
  *p++ = '"';
  std::memcpy(p, value.data(), value.size());
  p += value.size();
  *p++ = '"';
  cur_ = p;
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, TextView value) {
  if (!startOpen_) throw std::logic_error("XmlWriter: attribute outside a start tag");
  put(' ');
  put(name);
  put("=\"");
  appendEscaped(value, true);
  put('"');
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, std::string_view value) {
  if (!startOpen_) throw std::logic_error("XmlWriter: attribute outside a start tag");
  put(' ');
  put(name);
  put("=\"");
  appendEscaped(value, true);
  put('"');
  return *this;
}

// 3.0 gives "3", while 2.5 goes through numberToAscii. The 2^53 bound keeps the cast within int64
// range and exact.
XmlWriter& XmlWriter::attr(std::string_view name, double value) {
  // Whole numbers within 2^53 are by far the most common; their text is their digits.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
    return attr(name, static_cast<std::int64_t>(value));
  return attrRaw(name, numberToAscii(value));
}

XmlWriter& XmlWriter::attr(std::string_view name, std::int64_t value) {
  if (!startOpen_) throw std::logic_error("XmlWriter: attribute outside a start tag");
  put(' ');
  put(name);
  put("=\"");
  putInteger(value);
  put('"');
  return *this;
}

XmlWriter& XmlWriter::text(TextView s) {
  endStartTag();
  appendEscaped(s, false);
  maybeFlush();
  return *this;
}

XmlWriter& XmlWriter::text(std::string_view utf8) {
  endStartTag();
  appendEscaped(utf8, false);
  maybeFlush();
  return *this;
}

XmlWriter& XmlWriter::text(double value) {
  endStartTag();
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
    putInteger(static_cast<std::int64_t>(value));
  else
    put(numberToAscii(value));
  return *this;
}

XmlWriter& XmlWriter::text(std::int64_t value) {
  endStartTag();
  putInteger(value);
  return *this;
}

XmlWriter& XmlWriter::raw(std::string_view markup) {
  endStartTag();
  put(markup);
  maybeFlush();
  return *this;
}

// Nothing written inside the element leaves the start tag open, so open("a").close() gives "<a/>".
XmlWriter& XmlWriter::close() {
  if (stack_.empty()) throw std::logic_error("XmlWriter: no open element");
  if (startOpen_) {
    char* p = room(2);
    p[0] = '/';
    p[1] = '>';
    cur_ = p + 2;
    startOpen_ = false;
  } else {
    const std::string_view name = stack_.back();
    char* p = room(name.size() + 3);
    p[0] = '<';
    p[1] = '/';
    std::memcpy(p + 2, name.data(), name.size());
    p[2 + name.size()] = '>';
    cur_ = p + 3 + name.size();
  }
  stack_.pop_back();
  maybeFlush();
  return *this;
}

// Closes from the innermost element outward, then passes on what is left.
void XmlWriter::finish() {
  while (!stack_.empty()) close();
  flush();
}

// written_ counts the bytes passed on. Resetting cur_ reuses the same buffer.
void XmlWriter::flush() {
  if (cur_ == begin_) return;
  const std::string_view piece(begin_, static_cast<std::size_t>(cur_ - begin_));
  written_ += piece.size();
  if (direct_) direct_->append(piece);
  else sink_(piece);
  cur_ = begin_;
}

void XmlWriter::appendEscaped(TextView s, bool inAttribute) {
  // The longest any code unit becomes is an escape of six bytes (&quot;).
  char* p = room(kLongestEscape * s.size());
  // Six bytes per unit are reserved up front, so the loop writes through p without checks.
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    // Only controls, DEL and the five special characters are looked up; any other ASCII character
    // is copied as is.
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
        if (droppedUnit(c)) continue;
        // '"' becomes &quot; in attributes but in text only with allQuotes_. A line feed in an
        // attribute becomes &#10;, since a parser would turn a literal one into a space. A
        // carriage return is always escaped, because parsers normalise a literal one.
        if (const char* e = escapeFor(static_cast<char>(c), inAttribute, allQuotes_)) {
          const std::size_t len = std::strlen(e);
          std::memcpy(p, e, len);
          p += len;
          continue;
        }
      }
      *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (isHigh(c)) {
      if (i + 1 < n && isLow(s[i + 1])) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80; the
        // low unit is consumed too.
        const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        ++i;
      } else {
        p = putReplacement(p);
      }
    } else if (isLow(c)) {
      p = putReplacement(p);
    } else if (c == 0xFFFE || c == 0xFFFF) {
      // The noncharacters are dropped, as droppedUnit does elsewhere.
      continue;
    } else {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  cur_ = p;
}

// Bytes 0x80 and above have no escape, so multi-byte sequences are copied whole; only ASCII is
// escaped.
void XmlWriter::appendEscaped(std::string_view s, bool inAttribute) {
  // UTF-8 from our own code: escaped, never filtered.
  char* p = room(kLongestEscape * s.size());
  for (char c : s) {
    if (const char* e = escapeFor(c, inAttribute, allQuotes_)) {
      const std::size_t len = std::strlen(e);
      std::memcpy(p, e, len);
      p += len;
    } else {
      *p++ = c;
    }
  }
  cur_ = p;
}

}  // namespace qv
