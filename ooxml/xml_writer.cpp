#include "ooxml/xml_writer.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "foundation/number_text.h"

namespace qv {
namespace {

// A code unit that is dropped wherever it stands (surrogates are judged in pairs).
inline bool droppedUnit(char16_t c) {
  if (c < 0x20) return c != 0x09 && c != 0x0A && c != 0x0D;
  return c == 0x7F || c == 0xFFFE || c == 0xFFFF;
}

inline bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Escape for one ASCII character, or nullptr when it is written as itself.
inline const char* escapeFor(char c, bool inAttribute) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return inAttribute ? "&quot;" : nullptr;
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

void appendInteger(std::string& out, std::int64_t v) {
  char buf[24];
  int n = 0;
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) out.push_back('-');
  while (n) out.push_back(buf[--n]);
}

void appendNumber(std::string& out, double v) {
  // Whole numbers within 2^53 are by far the most common; their text is their digits.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9007199254740992.0) {
    appendInteger(out, static_cast<std::int64_t>(v));
    return;
  }
  out += numberToAscii(v);
}

}  // namespace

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

Text xmlSafeText(TextView s) {
  if (isXmlSafe(s)) return Text(s);
  Text out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (isHigh(c)) {
      if (i + 1 < s.size() && isLow(s[i + 1])) {
        out.push_back(c);
        out.push_back(s[++i]);
      }
      continue;
    }
    if (isLow(c) || droppedUnit(c)) continue;
    out.push_back(c);
  }
  return out;
}

XmlWriter::XmlWriter(Sink sink, std::size_t bufferBytes) : sink_(std::move(sink)), limit_(bufferBytes) {
  buffer_.reserve(bufferBytes + 1024);
}

XmlWriter::XmlWriter(std::string& out) : direct_(&out), limit_(SIZE_MAX) {}

XmlWriter::~XmlWriter() = default;

XmlWriter& XmlWriter::declaration() {
  raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  return *this;
}

void XmlWriter::endStartTag() {
  if (startOpen_) {
    (direct_ ? *direct_ : buffer_).push_back('>');
    startOpen_ = false;
  }
}

XmlWriter& XmlWriter::open(std::string_view name) {
  endStartTag();
  std::string& b = direct_ ? *direct_ : buffer_;
  b.push_back('<');
  b.append(name);
  stack_.push_back(name);
  startOpen_ = true;
  return *this;
}

XmlWriter& XmlWriter::attrRaw(std::string_view name, std::string_view value) {
  if (!startOpen_) throw std::logic_error("XmlWriter: attribute outside a start tag");
  std::string& b = direct_ ? *direct_ : buffer_;
  b.push_back(' ');
  b.append(name);
  b.append("=\"");
  b.append(value);
  b.push_back('"');
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, TextView value) {
  if (!startOpen_) throw std::logic_error("XmlWriter: attribute outside a start tag");
  std::string& b = direct_ ? *direct_ : buffer_;
  b.push_back(' ');
  b.append(name);
  b.append("=\"");
  appendEscaped(value, true);
  b.push_back('"');
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, std::string_view value) {
  if (!startOpen_) throw std::logic_error("XmlWriter: attribute outside a start tag");
  std::string& b = direct_ ? *direct_ : buffer_;
  b.push_back(' ');
  b.append(name);
  b.append("=\"");
  appendEscaped(value, true);
  b.push_back('"');
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, double value) {
  std::string digits;
  appendNumber(digits, value);
  return attrRaw(name, digits);
}

XmlWriter& XmlWriter::attr(std::string_view name, std::int64_t value) {
  std::string digits;
  appendInteger(digits, value);
  return attrRaw(name, digits);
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
  appendNumber(direct_ ? *direct_ : buffer_, value);
  return *this;
}

XmlWriter& XmlWriter::text(std::int64_t value) {
  endStartTag();
  appendInteger(direct_ ? *direct_ : buffer_, value);
  return *this;
}

XmlWriter& XmlWriter::raw(std::string_view markup) {
  endStartTag();
  (direct_ ? *direct_ : buffer_).append(markup);
  maybeFlush();
  return *this;
}

XmlWriter& XmlWriter::close() {
  if (stack_.empty()) throw std::logic_error("XmlWriter: no open element");
  std::string& b = direct_ ? *direct_ : buffer_;
  if (startOpen_) {
    b.append("/>");
    startOpen_ = false;
  } else {
    b.append("</");
    b.append(stack_.back());
    b.push_back('>');
  }
  stack_.pop_back();
  maybeFlush();
  return *this;
}

void XmlWriter::finish() {
  while (!stack_.empty()) close();
  flush();
}

void XmlWriter::flush() {
  if (direct_ || buffer_.empty()) return;
  written_ += buffer_.size();
  sink_(buffer_);
  buffer_.clear();
}

void XmlWriter::appendEscaped(TextView s, bool inAttribute) {
  std::string& b = direct_ ? *direct_ : buffer_;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F || c == '&' || c == '<' || c == '>' || c == '"') {
        if (droppedUnit(c)) continue;
        if (const char* e = escapeFor(static_cast<char>(c), inAttribute)) {
          b.append(e);
          continue;
        }
      }
      b.push_back(static_cast<char>(c));
    } else if (isHigh(c)) {
      if (i + 1 < n && isLow(s[i + 1])) {
        char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        appendUtf8(b, cp);
        ++i;
      }
    } else if (isLow(c) || c == 0xFFFE || c == 0xFFFF) {
      continue;
    } else {
      appendUtf8(b, c);
    }
  }
}

void XmlWriter::appendEscaped(std::string_view s, bool inAttribute) {
  // UTF-8 from our own code: escaped, never filtered.
  std::string& b = direct_ ? *direct_ : buffer_;
  for (char c : s) {
    if (const char* e = escapeFor(c, inAttribute))
      b.append(e);
    else
      b.push_back(c);
  }
}

}  // namespace qv
