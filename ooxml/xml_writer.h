// An XML writer for the parts of Office Open XML packages.
//
// Output is UTF-8, gathered in a buffer and handed to a sink in pieces, so a
// part can go straight into a ZIP entry and be compressed as it is written.
// Element and attribute names are ASCII literals written as given; they must
// outlive the element (string literals do). Texts and attribute values are
// escaped, and the characters XML 1.0 cannot hold are dropped on the way:
// U+0000-U+0008, U+000B, U+000C, U+000E-U+001F, U+FFFE and U+FFFF, and also
// U+007F, which is legal XML but which the office applications refuse. A
// surrogate without its pair becomes U+FFFD, the character a page shows for
// it. Formats with an escape of their own for such a surrogate
// (SpreadsheetML's "_xHHHH_") escape it before the text reaches the writer.
// Tab, line feed and carriage return survive: in texts a carriage return is
// written as a reference (a parser would fold it into a line feed), in
// attribute values all three are (a parser would turn them into spaces).
// "&", "<" and ">" are always escaped, the double quote in attribute values;
// escapeAllQuotes() escapes both quotation marks everywhere, as the Word
// document's parts have them.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace qv {

// The text as the writer will write it: dropped characters removed, lone
// surrogates replaced.
Text xmlSafeText(TextView s);
// Whether a code unit sequence is written unchanged.
bool isXmlSafe(TextView s);
// The text without the code units the writer drops wherever they stand
// (the control characters, U+007F, U+FFFE, U+FFFF); surrogates, paired or
// not, are left for the caller to write as its format allows.
Text withoutDroppedUnits(TextView s);
// Whether withoutDroppedUnits would change the text.
bool hasDroppedUnits(TextView s);

class XmlWriter {
 public:
  using Sink = std::function<void(std::string_view)>;

  explicit XmlWriter(Sink sink, std::size_t bufferBytes = 64 * 1024);
  // Into a string, for small parts and tests: complete after finish().
  explicit XmlWriter(std::string& out);
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // From now on '"' and '\'' become &quot; and &apos; in texts and values alike.
  XmlWriter& escapeAllQuotes() {
    allQuotes_ = true;
    return *this;
  }

  // <?xml version="1.0" encoding="UTF-8" standalone="yes"?> and a line feed.
  XmlWriter& declaration();

  XmlWriter& open(std::string_view name);
  XmlWriter& attr(std::string_view name, TextView value);
  // UTF-8 value (an ASCII literal, most often); escaped, never dropped from.
  XmlWriter& attr(std::string_view name, std::string_view value);
  XmlWriter& attr(std::string_view name, const char* value) { return attr(name, std::string_view(value)); }
  // Numbers as a web page writes them (5.277777777777779, 9, 1e+21).
  XmlWriter& attr(std::string_view name, double value);
  XmlWriter& attr(std::string_view name, int value) { return attr(name, static_cast<std::int64_t>(value)); }
  XmlWriter& attr(std::string_view name, unsigned value) { return attr(name, static_cast<std::int64_t>(value)); }
  XmlWriter& attr(std::string_view name, std::int64_t value);
  XmlWriter& attr(std::string_view name, std::size_t value) { return attr(name, static_cast<std::int64_t>(value)); }
  // A value the caller has already made safe (digits, cell addresses).
  XmlWriter& attrRaw(std::string_view name, std::string_view value);

  XmlWriter& text(TextView s);
  XmlWriter& text(std::string_view utf8);
  XmlWriter& text(double value);
  XmlWriter& text(std::int64_t value);
  // Markup the caller guarantees to be well-formed, written as given.
  XmlWriter& raw(std::string_view markup);

  // Closes the innermost open element: "/>" when it holds nothing, else its end tag.
  XmlWriter& close();
  // <name>text</name>
  XmlWriter& element(std::string_view name, TextView s) { return open(name).text(s).close(); }
  XmlWriter& element(std::string_view name, std::string_view s) { return open(name).text(s).close(); }
  // <name val="value"/>, the common form of SpreadsheetML properties.
  template <typename V>
  XmlWriter& valElement(std::string_view name, V value) {
    return open(name).attr("val", value).close();
  }

  std::size_t depth() const { return stack_.size(); }
  // Closes every open element and hands everything to the sink.
  void finish();
  // Bytes produced so far, handed over or not.
  std::uint64_t bytesWritten() const { return written_ + static_cast<std::uint64_t>(cur_ - begin_); }

 private:
  void endStartTag() {
    if (startOpen_) {
      put('>');
      startOpen_ = false;
    }
  }
  // Room for n more bytes at cur_: a large part is written into one buffer
  // with plain stores, never through a string's append.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    return cur_;
  }
  void put(char c) { *room(1) = c, ++cur_; }
  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    cur_ += s.size();
  }
  void putInteger(std::int64_t v);
  void grow(std::size_t n);
  void maybeFlush() {
    if (static_cast<std::size_t>(cur_ - begin_) >= limit_) flush();
  }
  void flush();
  void appendEscaped(TextView s, bool inAttribute);
  void appendEscaped(std::string_view s, bool inAttribute);

  Sink sink_;
  std::string* direct_ = nullptr;
  // Output not yet handed over: [begin_, cur_) of a buffer ending at end_.
  std::unique_ptr<char[]> buffer_;
  char* begin_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t limit_;
  std::vector<std::string_view> stack_;
  bool startOpen_ = false;  // the innermost start tag still takes attributes
  bool allQuotes_ = false;
  std::uint64_t written_ = 0;
};

}  // namespace qv
