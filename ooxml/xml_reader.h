// An iterative XML pull reader for untrusted parts.
//
// Bytes are fed in pieces of any size; next() returns one event at a time
// and asks for input when a token is not yet complete, so a part is never
// held whole. The reader does not recurse, keeps every size within
// XmlLimits, and refuses what is not well-formed XML 1.0: mismatched or
// unclosed tags, bad names, duplicate attributes, undefined entities, bad
// character references, '<' in attribute values, text outside the root,
// bad UTF-8 or UTF-16 and characters XML forbids. A document type
// declaration is refused outright, so no entity is ever expanded. Namespaces
// are not resolved: names come as written, prefix included (see localName).
//
// Input is UTF-8 or UTF-16 in either byte order, told apart as XML does: by
// the byte-order mark, or for UTF-16 without one by the declaration's first
// characters, which must then name UTF-16. UTF-16 is turned into UTF-8 as it
// arrives, so every limit counts the same bytes for a part in either form
// and failure offsets are offsets into that UTF-8. A surrogate without its
// pair, or an odd last byte, is malformed, as a surrogate spelt in UTF-8 is.
//
// Names, attribute values and text are UTF-8 views, valid until the next
// call of next() or of an input function. Values and text are decoded: the
// five predefined entities and character references replaced, line ends
// normalised, attribute white space turned into spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/limits.h"

namespace qv {

enum class XmlEvent : std::uint8_t {
  StartElement,  // name() and attributes()
  EndElement,    // name(); an empty element <a/> gives a start and an end
  Text,          // text(): the character data between two tags, CDATA
                 // sections included and comments left out; never empty
  EndDocument,   // the root closed and only white space, comments and
                 // processing instructions followed; repeated if asked again
  NeedInput,     // feed more bytes, or call finishInput() when there are none
  Failed,        // failure(); repeated if asked again
};

struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

class XmlReader {
 public:
  explicit XmlReader(const XmlLimits& limits = {});
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Input, after needInput (or before the first next()). prepareInput gives
  // room for `size` bytes at the end of the buffer; commitInput says how
  // many of them were written. feed() copies. A byte-order mark is skipped.
  // In UTF-16 the room is a staging buffer that commitInput decodes from.
  std::span<char> prepareInput(std::size_t size);
  void commitInput(std::size_t size);
  void feed(std::string_view bytes);
  void finishInput();

  XmlEvent next();

  std::string_view name() const { return name_; }
  std::span<const XmlAttribute> attributes() const { return attrs_; }
  // Inline, like localName: the readers ask for attributes of every cell.
  std::optional<std::string_view> attribute(std::string_view name) const {
    for (const XmlAttribute& a : attrs_) {
      if (a.name.size() != name.size()) continue;
      std::size_t i = 0;
      while (i < name.size() && a.name[i] == name[i]) ++i;
      if (i == name.size()) return a.value;
    }
    return std::nullopt;
  }
  std::string_view text() const { return textView_; }
  // Open elements: after a start event it counts the new element, after an
  // end event no longer the closed one.
  std::size_t depth() const { return stackStarts_.size() - (popPending_ ? 1 : 0); }
  const ReadFailure& failure() const { return failure_; }

 private:
  enum class Res : std::uint8_t { Ok, More, Fail };
  enum class Phase : std::uint8_t { Declaration, Prolog, Content, Epilog, Done, Failed };
  enum class Encoding : std::uint8_t { Unknown, Utf8, Utf16LE, Utf16BE };

  Res step(XmlEvent& event);
  Res parseDeclaration(const char*& p);
  Res parseStartTag(const char*& p);
  Res parseEndTag(const char*& p);
  Res parseTextRun(const char*& p, bool& produced);
  Res parseName(const char*& p, std::string_view& name);
  // parseName, with short ASCII names (nearly all) taken without a call.
  Res scanName(const char*& p, std::string_view& name);
  Res parseReference(const char*& p, std::string& out);
  Res skipComment(const char*& p);
  Res skipProcessingInstruction(const char*& p);
  Res parseCdata(const char*& p, std::string& out);
  Res fail(const char* at, ReadFault fault, const char* what);
  void bound(const char* start, std::size_t limit, const char* what);
  Res more();
  const char* end() const { return buf_ + end_; }
  // Room for `size` more bytes at the end of buf_ (which may move).
  char* reserveTail(std::size_t size);
  // Once the first bytes tell: the encoding, the byte-order mark skipped,
  // and UTF-16 input moved to the staging buffer.
  void detectEncoding();
  // Decodes the whole characters of the staging buffer to the end of buf_.
  void decodeUtf16();
  // The input ends here, unreadable: what came before is still parsed, the
  // end itself is the failure.
  void breakInput(const char* what);

  XmlLimits limits_;
  char* buf_ = nullptr;     // unconsumed input lives in [pos_, end_); buf_[end_] is 0
  std::size_t cap_ = 0;     // bytes allocated, the sentinel's included
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;  // document offset of buf_[0]
  std::size_t retryAt_ = 0; // bytes needed before an incomplete token is tried again
  bool last_ = false;
  Phase phase_ = Phase::Declaration;
  Encoding encoding_ = Encoding::Unknown;
  bool byteOrderMark_ = false;
  const char* brokenWhat_ = nullptr;  // set when the input ended unreadable
  std::vector<char> raw_;   // UTF-16 bytes not yet decoded: [0, rawLen_)
  std::size_t rawLen_ = 0;
  bool pendingEnd_ = false;  // the end event of an empty element is due
  bool popPending_ = false;  // the element of the last end event is still on the stack

  // The token being read is scanned only up to its size limit, so whether
  // it is refused never depends on where the input was cut.
  const char* tokenStart_ = nullptr;
  const char* scanEnd_ = nullptr;
  bool clamped_ = false;  // scanEnd_ is the limit, not the end of the input
  const char* limitWhat_ = "";

  std::string_view name_;
  std::vector<XmlAttribute> attrs_;
  std::string attrScratch_;  // attribute values that needed decoding
  std::vector<std::uint32_t> attrFix_;  // (index, offset, size) triples into attrScratch_
  std::string textScratch_;
  std::string_view textView_;
  std::string stackNames_;
  std::vector<std::uint32_t> stackStarts_;
  ReadFailure failure_;
};

// The part of a qualified name after its prefix: "x:row" gives "row".
// Names are short: a loop beats a call to memchr for every element.
inline std::string_view localName(std::string_view qualifiedName) {
  for (std::size_t i = 0; i < qualifiedName.size(); ++i)
    if (qualifiedName[i] == ':') return qualifiedName.substr(i + 1);
  return qualifiedName;
}

}  // namespace qv
