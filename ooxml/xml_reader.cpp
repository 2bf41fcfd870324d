/*
 * Pulls a stream of XML events out of bytes that arrive in pieces. The caller hands in input
 * through prepareInput/commitInput (or feed), then finishInput, and calls next() until it returns
 * something other than NeedInput. Unread bytes sit in buf_ with a 0 byte always kept at end_.
 * UTF-16 input waits in raw_ and is turned into UTF-8 in buf_, so every parser reads only UTF-8.
 * step() picks a parser by phase (declaration, prolog, content, epilog). Each parser scans no
 * further than scanEnd_, set by bound(), and answers More when a token is cut off; next() turns
 * that into NeedInput. Names, attributes and text are views into buf_ or scratch strings, so later
 * input or the next event can move or replace them.
 */
#include "ooxml/xml_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/text.h"

namespace qv {
namespace {

using U8 = unsigned char;

// Byte classes. A zero entry means "ordinary here": the scanning loops skip
// such bytes one table lookup each and stop on anything that needs a look,
// the buffer's 0 sentinel included, so they need no bounds test.
enum : U8 { kNameStart = 1, kNameChar = 2 };

// One table per scanning context, indexed by byte. A non-zero entry is where that context's loop
// must stop. The name table instead holds the kNameStart and kNameChar bits.
struct Tables {
  std::array<U8, 256> text{};     // character data
  std::array<U8, 256> attr{};     // attribute values
  std::array<U8, 256> comment{};  // comments and processing instructions
  std::array<U8, 256> cdata{};
  std::array<U8, 256> name{};
};

// Byte 0 counts as a control character, so it stops every table except name, where it is neither
// bit. That is what lets the sentinel end every scanning loop. Text stops on '\r' to rewrite line
// ends and on ']' to catch "]]>". Attribute values stop on every control, tab and newline
// included, so they can become spaces. They stop on both quote marks because only one of them
// closes the value.
constexpr Tables makeTables() {
  Tables t{};
  for (int c = 0; c < 256; ++c) {
    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    const bool high = c >= 0x80;
    t.text[c] = control || high || c == '\r' || c == '<' || c == '&' || c == ']';
    t.attr[c] = c < 0x20 || high || c == '<' || c == '&' || c == '"' || c == '\'';
    t.comment[c] = control || high || c == '-' || c == '?';
    t.cdata[c] = control || high || c == '\r' || c == ']';
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    const bool more = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    t.name[c] = U8((start ? kNameStart : 0) | (more ? kNameChar : 0));
  }
  return t;
}

// Built at compile time, so no start-up code fills the tables.
constexpr Tables kT = makeTables();

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The XML 1.0 Char set: tab, newline, carriage return and everything from U+0020 up. Surrogates,
// U+FFFE, U+FFFF and anything above U+10FFFF are left out.
bool isXmlChar(std::uint32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c <= 0xD7FF) return true;
  if (c < 0xE000) return false;
  if (c <= 0xFFFD) return true;
  return c >= 0x10000 && c <= 0x10FFFF;
}

// Only the non-ASCII ranges of NameStartChar are listed here; ASCII name bytes are judged by
// kT.name.
bool isNameStartCode(std::uint32_t c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameCode(std::uint32_t c) {
  return isNameStartCode(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// One UTF-8 sequence starting at a byte >= 0x80: its length, 0 when it is
// malformed or encodes a character XML forbids, -1 when it is cut off by
// the end of the buffer.
int decodeUtf8(const char* s, const char* e, std::uint32_t& cp) {
  const U8* p = reinterpret_cast<const U8*>(s);
  const std::ptrdiff_t avail = e - s;
  const U8 c = p[0];
  auto cont = [](U8 b) { return (b & 0xC0) == 0x80; };
  // Bytes below 0xC2 are either continuation bytes or the lead bytes 0xC0/0xC1, which can only
  // start an overlong form.
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    if (avail < 2) return -1;
    if (!cont(p[1])) return 0;
    cp = std::uint32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if (c < 0xF0) {
    // The second byte is judged as soon as it is there, so a bad one fails at once rather than
    // waiting for bytes that would not help.
    if (avail < 2) return -1;
    const U8 lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;  // no overlongs, no surrogates
    if (p[1] < lo || p[1] > hi) return 0;
    if (avail < 3) return -1;
    if (!cont(p[2])) return 0;
    cp = std::uint32_t(c & 0x0F) << 12 | std::uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    // U+FFFE and U+FFFF are outside XML's Char set.
    if (cp == 0xFFFE || cp == 0xFFFF) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (avail < 2) return -1;
    // The limits on the second byte drop overlong forms after 0xF0 and code points past U+10FFFF
    // after 0xF4. For example, F4 90 80 80 would be U+110000 and gives 0.
    const U8 lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi) return 0;
    if (avail < 3) return -1;
    if (!cont(p[2])) return 0;
    if (avail < 4) return -1;
    if (!cont(p[3])) return 0;
    cp = std::uint32_t(c & 0x07) << 18 | std::uint32_t(p[1] & 0x3F) << 12 |
         std::uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    return 4;
  }
  // Lead bytes from 0xF5 up would encode values beyond U+10FFFF.
  return 0;
}

// Gives false both on a mismatch and when fewer bytes remain than s has. Callers that must tell
// these apart check the length first.
bool startsWith(const char* p, const char* e, std::string_view s) {
  return std::size_t(e - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

// Names are short; comparing them inline beats a call to memcmp.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The constructor adds one byte to this for the 0 sentinel.
constexpr std::size_t kInitialBuffer = 64 * 1024;
constexpr std::size_t kMaxDeclaration = 1024;

}  // namespace

// Room for a whole 64 KiB chunk plus the sentinel. buf_[0] = 0 stops the scanning loops even
// before any input.
XmlReader::XmlReader(const XmlLimits& limits) : limits_(limits) {
  cap_ = kInitialBuffer + 1;
  buf_ = new char[cap_];
  buf_[0] = 0;
}

XmlReader::~XmlReader() { delete[] buf_; }

// First moves the unread bytes to the front and adds the consumed count to base_, so failure
// offsets stay counted from the start of the stream. Then it grows the buffer if the free room,
// less the sentinel byte, is short. Either step moves bytes, so views into the old buffer no
// longer hold.
char* XmlReader::reserveTail(std::size_t size) {
  if (pos_ > 0) {
    std::memmove(buf_, buf_ + pos_, end_ - pos_);
    base_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  if (cap_ - end_ - 1 < size) {
    // Example: with cap_ 65537, end_ 65536 and size 65536, want = max(131074, 131073) = 131074.
    const std::size_t want = std::max(cap_ * 2, end_ + size + 1);
    char* bigger = new char[want];
    std::memcpy(bigger, buf_, end_);
    delete[] buf_;
    buf_ = bigger;
    cap_ = want;
  }
  buf_[end_] = 0;
  return buf_ + end_;
}

// UTF-16 bytes go into raw_, which only grows. UTF-8 and not-yet-known input goes straight into
// buf_ after the unread bytes.
std::span<char> XmlReader::prepareInput(std::size_t size) {
  if (encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE) {
    if (raw_.size() < rawLen_ + size) raw_.resize(rawLen_ + size);
    return {raw_.data() + rawLen_, size};
  }
  return {reserveTail(size), size};
}

// The committed size is clamped to the room that was handed out. After breakInput, further UTF-16
// input is dropped.
void XmlReader::commitInput(std::size_t size) {
  if (encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE) {
    if (brokenWhat_) return;
    rawLen_ += std::min(size, raw_.size() - rawLen_);
    decodeUtf16();
    return;
  }
  end_ += std::min(size, cap_ - end_ - 1);
  buf_[end_] = 0;
  // The encoding stays Unknown until four bytes, or the end of input, have arrived.
  if (encoding_ == Encoding::Unknown) detectEncoding();
}

void XmlReader::feed(std::string_view bytes) {
  std::span<char> room = prepareInput(bytes.size());
  if (!bytes.empty()) std::memcpy(room.data(), bytes.data(), bytes.size());
  commitInput(bytes.size());
}

// By now decodeUtf16 has taken every whole unit. A raw byte still left over is either an odd final
// byte (odd length) or a high surrogate whose low half never came.
void XmlReader::finishInput() {
  last_ = true;
  if (encoding_ == Encoding::Unknown) detectEncoding();
  if (rawLen_ > 0 && !brokenWhat_)
    breakInput(rawLen_ % 2 ? "UTF-16 ends in half a code unit" : "UTF-16 surrogate without its pair");
}

// The first four bytes decide, as XML's own rules for telling the
// encoding do; fewer only at the end of the input.
void XmlReader::detectEncoding() {
  // Defaults to UTF-8. A UTF-8 byte-order mark is skipped. A UTF-16 mark, or "<?" spelled in
  // 16-bit units, switches to UTF-16. In that case the bytes already in buf_ move to raw_ and are
  // transcoded back into buf_.
  const std::size_t n = end_ - pos_;
  if (n < 4 && !last_) return;
  const U8* p = reinterpret_cast<const U8*>(buf_ + pos_);
  std::size_t skip = 0;
  encoding_ = Encoding::Utf8;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    skip = 3;
  } else if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    encoding_ = p[0] == 0xFF ? Encoding::Utf16LE : Encoding::Utf16BE;
    byteOrderMark_ = true;
    skip = 2;
  } else if (n >= 4 && p[0] == '<' && p[1] == 0 && p[2] == '?' && p[3] == 0) {
    encoding_ = Encoding::Utf16LE;
  } else if (n >= 4 && p[0] == 0 && p[1] == '<' && p[2] == 0 && p[3] == '?') {
    encoding_ = Encoding::Utf16BE;
  }
  pos_ += skip;
  if (encoding_ == Encoding::Utf8) return;
  // buf_ keeps nothing from pos_ on; those bytes return as UTF-8 once decodeUtf16 writes them.
  raw_.assign(buf_ + pos_, buf_ + end_);
  rawLen_ = raw_.size();
  end_ = pos_;
  buf_[end_] = 0;
  decodeUtf16();
}

// Transcodes every complete unit or surrogate pair in raw_ and appends the UTF-8 at end_. A
// trailing odd byte or lone high surrogate stays at the front of raw_ for the next call.
void XmlReader::decodeUtf16() {
  const bool bigEndian = encoding_ == Encoding::Utf16BE;
  const U8* in = reinterpret_cast<const U8*>(raw_.data());
  auto unit = [&](std::size_t at) -> std::uint32_t {
    return bigEndian ? std::uint32_t(in[at]) << 8 | in[at + 1] : std::uint32_t(in[at + 1]) << 8 | in[at];
  };
  // A code unit becomes at most three bytes, a pair of them four.
  char* const out = reserveTail(rawLen_ / 2 * 3);
  char* o = out;
  std::size_t i = 0;
  const char* bad = nullptr;
  while (i + 2 <= rawLen_) {
    const std::uint32_t u = unit(i);
    if (u < 0x80) {
      *o++ = char(u);
      i += 2;
    } else if (u < 0x800) {
      *o++ = char(0xC0 | (u >> 6));
      *o++ = char(0x80 | (u & 0x3F));
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 4 > rawLen_) break;  // the pair's second half is still to come
      const std::uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) {
        bad = "UTF-16 surrogate without its pair";
        break;
      }
      const std::uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      *o++ = char(0xF0 | (cp >> 18));
      *o++ = char(0x80 | ((cp >> 12) & 0x3F));
      *o++ = char(0x80 | ((cp >> 6) & 0x3F));
      *o++ = char(0x80 | (cp & 0x3F));
      i += 4;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      bad = "UTF-16 surrogate without its pair";
      break;
    } else {
      *o++ = char(0xE0 | (u >> 12));
      *o++ = char(0x80 | ((u >> 6) & 0x3F));
      *o++ = char(0x80 | (u & 0x3F));
      i += 2;
    }
  }
  end_ += std::size_t(o - out);
  buf_[end_] = 0;
  // Moves the undecoded tail to the front so the next chunk continues it.
  if (i > 0 && i < rawLen_) std::memmove(raw_.data(), raw_.data() + i, rawLen_ - i);
  rawLen_ -= i;
  // The error is not raised at once. breakInput ends the input, and the parser reports the message
  // when it runs out of the text decoded so far.
  if (bad) breakInput(bad);
}

// Marks the input as ended with a reason. next() and step() use that reason instead of their own
// when they reach the end. commitInput drops any later UTF-16 bytes.
void XmlReader::breakInput(const char* what) {
  brokenWhat_ = what;
  rawLen_ = 0;
  last_ = true;
}

// Only the first failure is kept. Its offset is base_ plus the index in buf_, so for UTF-16 input
// it counts transcoded UTF-8 bytes.
XmlReader::Res XmlReader::fail(const char* at, ReadFault fault, const char* what) {
  if (!failure_) failure_ = ReadFailure{fault, what, base_ + std::uint64_t(at - buf_)};
  return Res::Fail;
}

// Lets the next token see at most limit bytes. clamped_ records whether the limit, and not the end
// of the input, cut the scan short.
void XmlReader::bound(const char* start, std::size_t limit, const char* what) {
  const char* e = end();
  clamped_ = std::size_t(e - start) > limit;
  scanEnd_ = clamped_ ? start + limit : e;
  tokenStart_ = start;
  limitWhat_ = what;
}

// A token that reaches the end of what it may scan asks for more input,
// unless that end is its size limit; that keeps the buffer bounded too.
XmlReader::Res XmlReader::more() {
  // When the scan was clamped, more input cannot help, because the token is already longer than
  // its limit.
  if (clamped_) return fail(tokenStart_, ReadFault::Limit, limitWhat_);
  return Res::More;
}

XmlEvent XmlReader::next() {
  if (phase_ == Phase::Failed) return XmlEvent::Failed;
  // The element popped here belongs to the previous EndElement. Popping only now keeps name_,
  // which views stackNames_, valid while the caller handles that event.
  if (popPending_) {
    popPending_ = false;
    stackNames_.resize(stackStarts_.back());
    stackStarts_.pop_back();
    if (stackStarts_.empty()) phase_ = Phase::Epilog;
  }
  // An empty-element tag gives its EndElement right after its StartElement, without reading more
  // input.
  if (pendingEnd_) {
    pendingEnd_ = false;
    popPending_ = true;
    attrs_.clear();
    name_ = std::string_view(stackNames_).substr(stackStarts_.back());
    return XmlEvent::EndElement;
  }
  if (phase_ == Phase::Done) return XmlEvent::EndDocument;
  for (;;) {
    const std::size_t avail = end_ - pos_;
    // Until the buffer reaches the size set after the last More, scanning again could not finish
    // the token, so input is asked for at once.
    if (!last_ && avail < retryAt_) return XmlEvent::NeedInput;
    XmlEvent event = XmlEvent::NeedInput;
    const Res r = step(event);
    if (r == Res::Ok) {
      retryAt_ = 0;
      // An Ok step that gave no event skipped something, such as white space or a comment, and the
      // loop goes on.
      if (event != XmlEvent::NeedInput) return event;
      continue;
    }
    if (r == Res::More) {
      if (!last_) {
        // Try again only once the buffer has doubled, so a token that
        // arrives in many small pieces is scanned a bounded number of times.
        retryAt_ = avail + std::max<std::size_t>(avail, 1);
        return XmlEvent::NeedInput;
      }
      // Running out of input inside a token is only an error once the input has ended.
      fail(buf_ + pos_, ReadFault::Malformed,
           brokenWhat_ ? brokenWhat_ : phase_ == Phase::Content ? "unclosed element" : "unexpected end of input");
    }
    phase_ = Phase::Failed;
    return XmlEvent::Failed;
  }
}

XmlReader::Res XmlReader::step(XmlEvent& event) {
  const char* p = buf_ + pos_;
  const char* e = end();
  switch (phase_) {
    case Phase::Declaration:
      // The decision needs the encoding and six bytes, enough to tell "<?xml " from a processing
      // instruction whose target only begins with "xml".
      if (encoding_ == Encoding::Unknown || (e - p < 6 && !last_)) return Res::More;
      if (startsWith(p, e, "<?xml") && e - p >= 6 && isSpace(p[5])) {
        bound(p, kMaxDeclaration, "XML declaration too long");
        const Res r = parseDeclaration(p);
        if (r != Res::Ok) return r;
        pos_ = std::size_t(p - buf_);
      } else if (encoding_ != Encoding::Utf8 && !byteOrderMark_) {
        return fail(p, ReadFault::Malformed, "UTF-16 without a byte-order mark or a declaration");
      }
      phase_ = Phase::Prolog;
      return Res::Ok;

    case Phase::Prolog:
    case Phase::Epilog: {
      while (isSpace(*p)) ++p;
      pos_ = std::size_t(p - buf_);
      if (p >= e) {
        if (!last_) return Res::More;
        if (phase_ == Phase::Prolog) return fail(p, ReadFault::Malformed, "no root element");
        if (brokenWhat_) return fail(p, ReadFault::Malformed, brokenWhat_);
        phase_ = Phase::Done;
        attrs_.clear();
        name_ = {};
        event = XmlEvent::EndDocument;
        return Res::Ok;
      }
      if (*p != '<') return fail(p, ReadFault::Malformed, "text outside the root element");
      if (e - p < 2) return Res::More;
      Res r;
      if (p[1] == '?') {
        bound(p, limits_.maxTextBytes, "processing instruction too long");
        r = skipProcessingInstruction(p);
      } else if (p[1] == '!') {
        if (e - p < 4) return Res::More;
        // While the buffer could still be the start of "<!DOCTYPE", wait, so the right message is
        // chosen. For example, "<!DO" at the end of the buffer gives More.
        if (p[2] != '-' || p[3] != '-') {
          if (e - p < 9 && std::string_view("<!DOCTYPE").starts_with(std::string_view(p, std::size_t(e - p))))
            return Res::More;
          return fail(p, ReadFault::Malformed, startsWith(p, e, "<!DOCTYPE") ? "document type declaration refused"
                                                                             : "markup declaration outside the root");
        }
        bound(p, limits_.maxTextBytes, "comment too long");
        r = skipComment(p);
      } else if (p[1] == '/') {
        return fail(p, ReadFault::Malformed, "end tag outside the root element");
      } else {
        // Only one root element is allowed. After it closes, the phase is Epilog.
        if (phase_ == Phase::Epilog) return fail(p, ReadFault::Malformed, "second root element");
        bound(p, limits_.maxTagBytes, "tag too long");
        r = parseStartTag(p);
        if (r == Res::Ok) {
          phase_ = Phase::Content;
          event = XmlEvent::StartElement;
        }
      }
      if (r == Res::Ok) pos_ = std::size_t(p - buf_);
      return r;
    }

    case Phase::Content: {
      Res r;
      // Anything else, including "<!" and "<?", starts a text run, which handles comments, CDATA
      // and processing instructions itself.
      if (*p == '<' && e - p >= 2 && p[1] == '/') {
        bound(p, limits_.maxTagBytes, "end tag too long");
        r = parseEndTag(p);
        if (r == Res::Ok) event = XmlEvent::EndElement;
      } else if (*p == '<' && e - p >= 2 && p[1] != '!' && p[1] != '?') {
        bound(p, limits_.maxTagBytes, "tag too long");
        r = parseStartTag(p);
        if (r == Res::Ok) event = XmlEvent::StartElement;
      } else if (*p == '<' && e - p < 2) {
        return Res::More;
      } else {
        bool produced = false;
        // Two bytes more, to see what follows a run of the longest length.
        bound(p, std::size_t(limits_.maxTextBytes) + 2, "text too long");
        r = parseTextRun(p, produced);
        // A run made only of comments or processing instructions produces no text. The step still
        // moves past it and next() loops.
        if (r == Res::Ok && produced) {
          // Only a start event has attributes; the old views may be stale.
          attrs_.clear();
          name_ = {};
          event = XmlEvent::Text;
        }
      }
      if (r == Res::Ok) pos_ = std::size_t(p - buf_);
      return r;
    }

    case Phase::Done:
    case Phase::Failed:
      break;
  }
  return Res::Fail;
}

// The full name parser, used for non-ASCII names and for names that run into the end of the scan.
// It decodes UTF-8 and checks each code point against the XML name ranges.
XmlReader::Res XmlReader::parseName(const char*& p, std::string_view& name) {
  const char* start = p;
  // A name is scanned no further than one byte past its limit, so a long
  // one is refused as long whatever follows it.
  const bool capped = std::size_t(scanEnd_ - start) > limits_.maxNameBytes;
  // Example: with maxNameBytes 3, "abcd" is scanned up to start+4, reaches that end and fails as
  // too long. "abc>" stops at '>' before the end and is accepted.
  const char* e = capped ? start + limits_.maxNameBytes + 1 : scanEnd_;
  auto cut = [&]() { return capped ? fail(start, ReadFault::Limit, "name too long") : more(); };
  const char* q = p;
  std::uint32_t cp = 0;
  if (q >= e) return more();
  if (U8(*q) < 0x80) {
    if (!(kT.name[U8(*q)] & kNameStart)) return fail(q, ReadFault::Malformed, "bad name");
    ++q;
  } else {
    const int n = decodeUtf8(q, e, cp);
    if (n < 0) return cut();
    if (n == 0 || !isNameStartCode(cp)) return fail(q, ReadFault::Malformed, "bad name");
    q += n;
  }
  for (;;) {
    while (kT.name[U8(*q)] & kNameChar) ++q;
    if (q >= e) return cut();
    // An ASCII byte that is not a name character ends the name. The caller then judges that byte.
    if (U8(*q) < 0x80) break;
    const int n = decodeUtf8(q, e, cp);
    if (n < 0) return cut();
    if (n == 0) return fail(q, ReadFault::Malformed, "bad UTF-8");
    // A non-name code point also ends the name and is left for the caller.
    if (!isNameCode(cp)) break;
    q += n;
  }
  name = std::string_view(start, std::size_t(q - start));
  p = q;
  return Res::Ok;
}

// Fast path for the usual ASCII name; anything it cannot settle goes to parseName.
inline XmlReader::Res XmlReader::scanName(const char*& p, std::string_view& name) {
  const char* q = p;
  if (kT.name[U8(*q)] & kNameStart) {
    ++q;
    while (kT.name[U8(*q)] & kNameChar) ++q;
    // Ended by an ASCII byte within the input and the limit: what parseName
    // would find, since it stops there too.
    if (U8(*q) < 0x80 && q < scanEnd_ && std::size_t(q - p) <= limits_.maxNameBytes) {
      name = std::string_view(p, std::size_t(q - p));
      p = q;
      return Res::Ok;
    }
  }
  return parseName(p, name);
}

// p at '&'. Appends the decoded character to out and moves past the ';'.
XmlReader::Res XmlReader::parseReference(const char*& p, std::string& out) {
  const char* e = scanEnd_;
  const char* q = p + 1;
  if (q >= e) return more();
  if (*q == '#') {
    ++q;
    if (q >= e) return more();
    const bool hex = *q == 'x';
    if (hex) ++q;
    std::uint32_t v = 0;
    std::size_t digits = 0;
    for (;; ++q) {
      if (q >= e) return more();
      const char c = *q;
      std::uint32_t d;
      if (c >= '0' && c <= '9') d = std::uint32_t(c - '0');
      else if (hex && c >= 'a' && c <= 'f') d = std::uint32_t(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') d = std::uint32_t(c - 'A' + 10);
      else if (c == ';') break;
      else return fail(p, ReadFault::Malformed, "bad character reference");
      // Clamping at 0x110000 keeps a long run of digits from wrapping back into range. isXmlChar
      // then refuses the clamped value.
      v = std::min<std::uint32_t>(v * (hex ? 16 : 10) + d, 0x110000);  // leading zeros are allowed
      ++digits;
    }
    if (!digits || !isXmlChar(v)) return fail(p, ReadFault::Malformed, "bad character reference");
    appendUtf8(out, static_cast<char32_t>(v));
    p = q + 1;
    return Res::Ok;
  }
  const char* nameStart = q;
  while (q < e && *q != ';' && q - nameStart < 5) ++q;
  if (q >= e) return more();
  if (*q != ';') return fail(p, ReadFault::Malformed, "undefined entity");
  const std::string_view n(nameStart, std::size_t(q - nameStart));
  char c;
  if (n == "lt") c = '<';
  else if (n == "gt") c = '>';
  else if (n == "amp") c = '&';
  else if (n == "apos") c = '\'';
  else if (n == "quot") c = '"';
  else return fail(p, ReadFault::Malformed, "undefined entity");
  out += c;
  p = q + 1;
  return Res::Ok;
}

// p at "<?xml" and white space. Version, then optional encoding and
// standalone, in that order. The encoding named must be the one the bytes
// are in: UTF-8, or UTF-16 (with its byte order when the name gives one).
XmlReader::Res XmlReader::parseDeclaration(const char*& p) {
  const char* start = p;
  const char* e = scanEnd_;
  const char* q = p + 5;
  auto bad = [&]() { return fail(start, ReadFault::Malformed, "bad XML declaration"); };
  // One pseudo-attribute: white space, the name, '=', a quoted value.
  auto pseudo = [&](std::string_view key, std::string_view& value, bool& present) -> Res {
    present = false;
    const char* r = q;
    bool space = false;
    while (r < e && isSpace(*r)) ++r, space = true;
    if (r >= e) return more();
    // When the buffer ends partway through the key, only the part present is compared; if it
    // matches, the check below asks for more input.
    if (!space || !startsWith(r, e, key.substr(0, std::min<std::size_t>(key.size(), std::size_t(e - r))))) return Res::Ok;
    if (std::size_t(e - r) < key.size()) return more();
    r += key.size();
    while (r < e && isSpace(*r)) ++r;
    if (r >= e) return more();
    if (*r != '=') return bad();
    ++r;
    while (r < e && isSpace(*r)) ++r;
    if (r >= e) return more();
    const char quote = *r;
    if (quote != '"' && quote != '\'') return bad();
    const char* v = ++r;
    while (r < e && *r != quote && *r != '<' && *r != '>') ++r;
    if (r >= e) return more();
    if (*r != quote) return bad();
    value = std::string_view(v, std::size_t(r - v));
    present = true;
    q = r + 1;
    return Res::Ok;
  };
  std::string_view version, encoding, standalone;
  bool has = false;
  Res r = pseudo("version", version, has);
  if (r != Res::Ok) return r;
  // The version must be "1." followed by at least one digit.
  if (!has || version.size() < 3 || version.substr(0, 2) != "1." ||
      !std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return bad();
  r = pseudo("encoding", encoding, has);
  if (r != Res::Ok) return r;
  // For UTF-8 input the encoding may be left out. If given, it must name UTF-8, in any letter
  // case.
  if (encoding_ == Encoding::Utf8) {
    if (has && !asciiCaseEqual(encoding, "UTF-8"))
      return fail(start, ReadFault::Unsupported, "encoding other than UTF-8 or UTF-16");
  } else {
    // Without a byte-order mark, UTF-16 must say so here.
    const bool named = has && (asciiCaseEqual(encoding, "UTF-16") ||
                               asciiCaseEqual(encoding, encoding_ == Encoding::Utf16LE ? "UTF-16LE" : "UTF-16BE"));
    // For UTF-16 a given name must be "UTF-16" or the name of the actual byte order. With no name,
    // a byte-order mark is needed.
    if (has ? !named : !byteOrderMark_)
      return fail(start, ReadFault::Malformed, "declared encoding is not the bytes' UTF-16");
  }
  r = pseudo("standalone", standalone, has);
  if (r != Res::Ok) return r;
  if (has && standalone != "yes" && standalone != "no") return bad();
  while (q < e && isSpace(*q)) ++q;
  if (e - q < 2) return more();
  if (q[0] != '?' || q[1] != '>') return bad();
  p = q + 2;
  return Res::Ok;
}

// p at "<!--". Comments are dropped; "--" may only close them.
XmlReader::Res XmlReader::skipComment(const char*& p) {
  const char* start = p;
  const char* e = scanEnd_;
  const char* q = p + 4;
  std::uint32_t cp;
  for (;;) {
    while (!kT.comment[U8(*q)]) ++q;
    if (q >= e) return more();
    const U8 c = U8(*q);
    if (c == '-') {
      if (e - q < 3) return more();
      if (q[1] != '-') {
        ++q;
        continue;
      }
      if (q[2] != '>') return fail(q, ReadFault::Malformed, "-- inside a comment");
      q += 3;
      break;
    }
    // '?' stops this loop only because comments share their table with processing instructions; in
    // a comment it is ordinary.
    if (c == '?') {
      ++q;
      continue;
    }
    if (c < 0x80) return fail(q, ReadFault::Malformed, "character XML forbids");
    const int n = decodeUtf8(q, e, cp);
    if (n < 0) return more();
    if (n == 0) return fail(q, ReadFault::Malformed, "bad UTF-8");
    q += n;
  }
  // When a comment sits inside a text run, the bound covers the whole run. This check limits the
  // comment by itself.
  if (std::size_t(q - start) > limits_.maxTextBytes) return fail(start, ReadFault::Limit, "comment too long");
  p = q;
  return Res::Ok;
}

// p at "<?". Processing instructions are dropped; the target "xml" is
// reserved for the declaration at the very start.
XmlReader::Res XmlReader::skipProcessingInstruction(const char*& p) {
  const char* start = p;
  const char* e = scanEnd_;
  const char* q = p + 2;
  std::string_view target;
  Res r = parseName(q, target);
  if (r == Res::More) return more();
  if (r != Res::Ok) return r;
  if (asciiCaseEqual(target, "xml")) return fail(start, ReadFault::Malformed, "XML declaration not at the start");
  if (q >= e) return more();
  if (!isSpace(*q) && *q != '?') return fail(q, ReadFault::Malformed, "bad processing instruction");
  // Straight after the target only white space or the end "?>" may follow.
  if (*q == '?') {
    if (e - q < 2) return more();
    if (q[1] != '>') return fail(q, ReadFault::Malformed, "bad processing instruction");
  }
  std::uint32_t cp;
  for (;;) {
    while (!kT.comment[U8(*q)]) ++q;
    if (q >= e) return more();
    const U8 c = U8(*q);
    if (c == '?') {
      if (e - q < 2) return more();
      if (q[1] == '>') {
        q += 2;
        break;
      }
      ++q;
      continue;
    }
    // '-' is ordinary in a processing instruction; it stops here only because of the shared table.
    if (c == '-') {
      ++q;
      continue;
    }
    if (c < 0x80) return fail(q, ReadFault::Malformed, "character XML forbids");
    const int n = decodeUtf8(q, e, cp);
    if (n < 0) return more();
    if (n == 0) return fail(q, ReadFault::Malformed, "bad UTF-8");
    q += n;
  }
  if (std::size_t(q - start) > limits_.maxTextBytes)
    return fail(start, ReadFault::Limit, "processing instruction too long");
  p = q;
  return Res::Ok;
}

// p at "<![CDATA[". Appends the section's characters to out.
XmlReader::Res XmlReader::parseCdata(const char*& p, std::string& out) {
  const char* e = scanEnd_;
  const char* q = p + 9;
  const char* seg = q;
  std::uint32_t cp;
  for (;;) {
    while (!kT.cdata[U8(*q)]) ++q;
    if (q >= e) return more();
    const U8 c = U8(*q);
    if (c == ']') {
      if (e - q < 3) return more();
      if (q[1] == ']' && q[2] == '>') {
        out.append(seg, q);
        p = q + 3;
        return Res::Ok;
      }
      ++q;
    } else if (c == '\r') {
      if (e - q < 2) return more();
      out.append(seg, q);
      out += '\n';
      q += q[1] == '\n' ? 2 : 1;
      seg = q;
    } else if (c >= 0x80) {
      const int n = decodeUtf8(q, e, cp);
      if (n < 0) return more();
      if (n == 0) return fail(q, ReadFault::Malformed, "bad UTF-8");
      q += n;
    } else {
      return fail(q, ReadFault::Malformed, "character XML forbids");
    }
  }
}

// A run of character data inside the root, up to the next tag: text,
// references, CDATA sections, comments and processing instructions. When
// the run is plain text it is handed out in place; otherwise decoded into
// textScratch_.
XmlReader::Res XmlReader::parseTextRun(const char*& pio, bool& produced) {
  const char* start = pio;
  const char* e = scanEnd_;
  const char* p = start;
  const char* seg = start;
  bool copied = false;
  std::uint32_t cp;
  textScratch_.clear();
  // The first piece that is not copied as it stands switches the run to copy mode. From then on
  // textScratch_ collects everything, and seg marks the start of the part not yet copied.
  auto flush = [&](const char* upto) {
    textScratch_.append(seg, upto);
    copied = true;
  };
  for (;;) {
    while (!kT.text[U8(*p)]) ++p;
    if (p >= e) return more();
    const U8 c = U8(*p);
    Res r;
    if (c == '<') {
      if (e - p < 2) return more();
      if (p[1] == '!') {
        if (e - p < 4) return more();
        if (p[2] == '-' && p[3] == '-') {
          flush(p);
          // A comment or processing instruction does not end the run. Example: "a<!--x-->b" gives
          // one Text event, "ab".
          r = skipComment(p);
        } else if (e - p < 9) {
          return more();
        } else if (startsWith(p, e, "<![CDATA[")) {
          flush(p);
          r = parseCdata(p, textScratch_);
        } else {
          return fail(p, ReadFault::Malformed, startsWith(p, e, "<!DOCTYPE") ? "document type declaration refused"
                                                                             : "markup declaration in content");
        }
      } else if (p[1] == '?') {
        flush(p);
        r = skipProcessingInstruction(p);
      } else {
        break;  // a tag ends the run
      }
      if (r == Res::More) return more();
      if (r != Res::Ok) return r;
      seg = p;
      continue;
    }
    if (c == '&') {
      flush(p);
      r = parseReference(p, textScratch_);
      if (r == Res::More) return more();
      if (r != Res::Ok) return r;
      seg = p;
      continue;
    }
    if (c == '\r') {
      if (e - p < 2) return more();
      flush(p);
      textScratch_ += '\n';
      // "\r\n" and a lone '\r' both become one '\n', as XML's line-end handling requires.
      p += p[1] == '\n' ? 2 : 1;
      seg = p;
      continue;
    }
    if (c == ']') {
      if (e - p < 3) return more();
      if (p[1] == ']' && p[2] == '>') return fail(p, ReadFault::Malformed, "]]> in text");
      ++p;
      continue;
    }
    if (c >= 0x80) {
      // Runs of two-byte characters and of the three-byte ones that need no
      // range check (U+1000-U+CFFF, U+E000-U+EFFF: CJK above all) are
      // taken here; everything else is decoded and checked in full.
      for (;;) {
        const U8 b = U8(*p);
        if (b >= 0xC2 && b <= 0xDF) {
          if (e - p < 2 || (U8(p[1]) & 0xC0) != 0x80) break;
          p += 2;
        } else if (b >= 0xE1 && b <= 0xEE && b != 0xED) {
          if (e - p < 3 || (U8(p[1]) & 0xC0) != 0x80 || (U8(p[2]) & 0xC0) != 0x80) break;
          p += 3;
        } else {
          break;
        }
      }
      // Back to the table loop, which stops again on this byte or on the end of the scan.
      if (U8(*p) < 0x80 || p >= e) continue;
      const int n = decodeUtf8(p, e, cp);
      if (n < 0) return more();
      if (n == 0) return fail(p, ReadFault::Malformed, "bad UTF-8");
      p += n;
      continue;
    }
    return fail(p, ReadFault::Malformed, "character XML forbids");
  }
  // The length is checked once the run is complete. It counts source bytes, including those of
  // skipped comments.
  if (std::size_t(p - start) > limits_.maxTextBytes) return fail(start, ReadFault::Limit, "text too long");
  if (copied) {
    textScratch_.append(seg, p);
    textView_ = textScratch_;
  } else {
    textView_ = std::string_view(start, std::size_t(p - start));
  }
  // White space alone still produces an event; only a run with no characters does not.
  produced = !textView_.empty();
  pio = p;
  return Res::Ok;
}

// p at '<' and a name.
XmlReader::Res XmlReader::parseStartTag(const char*& pio) {
  const char* start = pio;
  const char* e = scanEnd_;
  const char* q = start + 1;
  std::string_view tagName;
  Res r = scanName(q, tagName);
  if (r == Res::More) return more();
  if (r != Res::Ok) return r;
  attrs_.clear();
  attrScratch_.clear();
  attrFix_.clear();
  bool empty = false;
  std::uint32_t cp;
  for (;;) {
    // before detects whether white space separates this attribute from the previous token.
    const char* before = q;
    while (isSpace(*q)) ++q;
    if (q >= e) return more();
    if (*q == '>') {
      ++q;
      break;
    }
    if (*q == '/') {
      if (e - q < 2) return more();
      if (q[1] != '>') return fail(q, ReadFault::Malformed, "bad empty-element tag");
      q += 2;
      empty = true;
      break;
    }
    if (q == before) return fail(q, ReadFault::Malformed, "attributes need white space before them");
    std::string_view attrName;
    r = scanName(q, attrName);
    if (r == Res::More) return more();
    if (r != Res::Ok) return r;
    while (isSpace(*q)) ++q;
    if (q >= e) return more();
    if (*q != '=') return fail(q, ReadFault::Malformed, "attribute without a value");
    ++q;
    while (isSpace(*q)) ++q;
    if (q >= e) return more();
    const char quote = *q;
    if (quote != '"' && quote != '\'') return fail(q, ReadFault::Malformed, "attribute value not quoted");
    const char* v = ++q;
    const char* seg = v;
    bool copied = false;
    const std::size_t scratchAt = attrScratch_.size();
    auto flush = [&](const char* upto) {
      attrScratch_.append(seg, upto);
      copied = true;
    };
    for (;;) {
      while (!kT.attr[U8(*q)]) ++q;
      if (q >= e) return more();
      const U8 c = U8(*q);
      if (c == U8(quote)) break;
      // Only the quote mark that opened the value closes it; the other one is ordinary.
      if (c == '"' || c == '\'') {
        ++q;
      } else if (c == '&') {
        flush(q);
        r = parseReference(q, attrScratch_);
        if (r == Res::More) return more();
        if (r != Res::Ok) return r;
        seg = q;
      } else if (c == '\t' || c == '\n') {
        flush(q);
        attrScratch_ += ' ';
        seg = ++q;
      } else if (c == '\r') {
        if (e - q < 2) return more();
        flush(q);
        attrScratch_ += ' ';
        q += q[1] == '\n' ? 2 : 1;
        seg = q;
      } else if (c == '<') {
        return fail(q, ReadFault::Malformed, "< in an attribute value");
      } else if (c >= 0x80) {
        const int n = decodeUtf8(q, e, cp);
        if (n < 0) return more();
        if (n == 0) return fail(q, ReadFault::Malformed, "bad UTF-8");
        q += n;
      } else {
        return fail(q, ReadFault::Malformed, "character XML forbids");
      }
      // Checked on every piece so that an overlong value fails before its end is reached. The
      // check after the loop covers a value that ends right at its closing quote.
      if (std::size_t(q - v) > limits_.maxAttributeValueBytes)
        return fail(v, ReadFault::Limit, "attribute value too long");
    }
    if (std::size_t(q - v) > limits_.maxAttributeValueBytes)
      return fail(v, ReadFault::Limit, "attribute value too long");
    // Views the raw bytes. For a decoded value this is replaced by the scratch copy at the end of
    // the tag.
    std::string_view value(v, std::size_t(q - v));
    if (copied) {
      flush(q);
      attrFix_.push_back(std::uint32_t(attrs_.size()));
      attrFix_.push_back(std::uint32_t(scratchAt));
      attrFix_.push_back(std::uint32_t(attrScratch_.size() - scratchAt));
    }
    ++q;
    // Names are compared byte for byte, so names with different prefixes count as different even
    // when they bind the same namespace.
    for (const XmlAttribute& a : attrs_)
      if (sameName(a.name, attrName)) return fail(attrName.data(), ReadFault::Malformed, "duplicate attribute");
    if (attrs_.size() >= limits_.maxAttributes) return fail(attrName.data(), ReadFault::Limit, "too many attributes");
    attrs_.push_back({attrName, value});
  }
  if (std::size_t(q - start) > limits_.maxTagBytes) return fail(start, ReadFault::Limit, "tag too long");
  // Nothing is pushed beyond maxDepth elements.
  if (stackStarts_.size() >= limits_.maxDepth) return fail(start, ReadFault::Limit, "elements nested too deep");
  for (std::size_t i = 0; i < attrFix_.size(); i += 3)
    attrs_[attrFix_[i]].value = std::string_view(attrScratch_).substr(attrFix_[i + 1], attrFix_[i + 2]);
  // The name is copied onto the stack so the matching end tag can be compared with it after the
  // buffer has moved. stackStarts_ holds where each name begins in stackNames_.
  stackStarts_.push_back(std::uint32_t(stackNames_.size()));
  stackNames_.append(tagName);
  name_ = tagName;
  pendingEnd_ = empty;
  pio = q;
  return Res::Ok;
}

// p at "</".
XmlReader::Res XmlReader::parseEndTag(const char*& pio) {
  const char* start = pio;
  const char* e = scanEnd_;
  const char* q = start + 2;
  std::string_view tagName;
  Res r = scanName(q, tagName);
  if (r != Res::Ok) return r;
  while (isSpace(*q)) ++q;
  if (q >= e) return more();
  if (*q != '>') return fail(q, ReadFault::Malformed, "bad end tag");
  const std::string_view open = std::string_view(stackNames_).substr(stackStarts_.back());
  // The name must match the open element byte for byte; no other end tag can close it.
  if (!sameName(tagName, open)) return fail(start, ReadFault::Malformed, "end tag does not match");
  attrs_.clear();
  name_ = open;
  popPending_ = true;
  pio = q + 1;
  return Res::Ok;
}

}  // namespace qv
