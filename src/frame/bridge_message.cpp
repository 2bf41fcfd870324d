/*
 * Turns a page's bridge message into a decoded call: it checks the secret, takes arguments from
 * the window's upload store when the message names an upload, bounds nesting depth, reads the JSON
 * and attaches binary arguments from base64 text or stored uploads. The reader and the writer
 * share the host's string form, so text read by readJsonText and written back by writeJsonText
 * keeps lone surrogates, written as escapes. For the two emit calls the top-level "payload" member
 * is only checked and kept as text (rewritten only when it holds raw surrogate bytes), so it can
 * be relayed to pages without being rebuilt. Bridge secrets are made and compared here too.
 */
#include "frame/bridge_message.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <random>

#include "frame/uri_rules.h"
#include "frame/wtf8.h"

namespace qv::frame {

namespace {

// The deepest nesting of arrays and objects in a JSON text, counted outside
// strings; stops counting once past `limit`.
int jsonDepth(std::string_view text, int limit) {
  // Example: for [{"a":[1]}] the depth goes 1, 2, skips the string "a", then 3, so 3 is returned;
  // closers only lower the running depth, never the deepest seen.
  int depth = 0, deepest = 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin; p < end; ++p) {
    const char c = *p;
    if (c == '"') {
      // A string ends at the next quote that an even run of backslashes
      // precedes; the quotes are found by memchr, as a relayed diagram's
      // strings are tens of millions of bytes.
      for (;;) {
        const void* q = std::memchr(p + 1, '"', static_cast<std::size_t>(end - p - 1));
        if (!q) return deepest;  // unterminated: the reader refuses it
        p = static_cast<const char*>(q);
        std::size_t slashes = 0;
        while (p - slashes > begin && p[-1 - static_cast<std::ptrdiff_t>(slashes)] == '\\') ++slashes;
        if (slashes % 2 == 0) break;
      }
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Returning as soon as the limit is passed spares scanning the rest of a deeply nested text.
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The bytes a JSON string holds as they are: ASCII from U+0020 on but for '"' and '\\'.
constexpr auto kPlainAscii = [] {
  // Control bytes, the quote, the backslash and every byte from 0x80 up stay false and go through
  // the slower per-character path.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// A JSON reader that keeps lone surrogates (nlohmann's refuses their
// escapes). Strict otherwise: what it takes is JSON, so that a payload kept
// as text can be relayed into a page's script as it came.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  // The whole text as one value. With `payload_out`, the top-level object's
  // member "payload" is only checked and its text given there.
  bool readAll(nlohmann::json& out, std::optional<std::string>* payload_out) {
    space();
    // The top-level object is read through object() with payload_out so that its payload member
    // can be captured; any other top-level value is read normally and never yields a payload.
    if (payload_out && peek() == '{') {
      if (!object(out, payload_out)) return false;
    } else if (!value(out, true)) {
      return false;
    }
    space();
    // Anything but whitespace after the value fails, so "1 2" or "{} x" is refused.
    return at_ == s_.size();
  }

 private:
  char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a truncated word such as "tru" just fails to match.
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // One value; with `build` false only checked (and raw_surrogate_ noted).
  bool value(nlohmann::json& out, bool build) {
    switch (peek()) {
      case '{': return object(out, nullptr, build);
      case '[': return array(out, build);
      case '"': {
        std::string text;
        if (!string(build ? &text : nullptr)) return false;
        if (build) out = std::move(text);
        return true;
      }
      // The comma expression assigns only when building and still yields true, so a check-only
      // read leaves `out` untouched.
      case 't': return literal("true") && (!build || (out = true, true));
      case 'f': return literal("false") && (!build || (out = false, true));
      case 'n': return literal("null") && (!build || (out = nullptr, true));
      // Every other first character, including the '\0' that peek gives at the end, must start a
      // number or the value is refused.
      default: return number(out, build);
    }
  }

  bool object(nlohmann::json& out, std::optional<std::string>* payload_out, bool build = true) {
    ++at_;  // '{'
    if (build) out = nlohmann::json::object();
    space();
    if (peek() == '}') return ++at_, true;
    while (true) {
      std::string key;
      space();
      if (peek() != '"' || !string(&key)) return false;
      space();
      if (peek() != ':') return false;
      ++at_;
      space();
      // Only the top-level call passes payload_out (nested objects get nullptr), so only its own
      // "payload" member is captured; that member is never put into `out`, and a second "payload"
      // key replaces the text of the first.
      if (payload_out && key == "payload") {
        std::size_t start = at_;
        // Reset before checking, so a raw surrogate elsewhere in the arguments does not force the
        // payload to be rewritten.
        raw_surrogate_ = false;
        nlohmann::json unused;
        if (!value(unused, false)) return false;
        if (!raw_surrogate_) {
          *payload_out = std::string(s_.substr(start, at_ - start));
        } else {
          // Raw surrogate bytes are not UTF-8: written again, as escapes.
          JsonReader again(s_.substr(start, at_ - start));
          nlohmann::json read;
          if (!again.readAll(read, nullptr)) return false;
          *payload_out = writeJsonText(read);
        }
      } else if (build) {
        nlohmann::json member;
        if (!value(member, true)) return false;
        // A repeated key keeps the value of its last occurrence.
        out[std::move(key)] = std::move(member);
      } else {
        nlohmann::json unused;
        if (!value(unused, false)) return false;
      }
      space();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != '}') return false;
      ++at_;
      return true;
    }
  }

  bool array(nlohmann::json& out, bool build) {
    ++at_;  // '['
    if (build) out = nlohmann::json::array();
    space();
    if (peek() == ']') return ++at_, true;
    while (true) {
      space();
      nlohmann::json item;
      if (!value(item, build)) return false;
      if (build) out.push_back(std::move(item));
      space();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != ']') return false;
      ++at_;
      return true;
    }
  }

  // Four hex digits as a number, e.g. "00e9" gives 233 and advances four places; fewer than four
  // characters or any non-hex digit gives -1 and does not advance.
  int hex4() {
    if (at_ + 4 > s_.size()) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[at_ + i];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    at_ += 4;
    return v;
  }

  // A string; its text in the host's form into `out` when given.
  bool string(std::string* out) {
    ++at_;  // '"'
    while (at_ < s_.size()) {
      // Runs of ASCII that need no escape are taken whole: a relayed diagram
      // is tens of millions of them.
      std::size_t run = at_;
      while (run < s_.size() && kPlainAscii[static_cast<unsigned char>(s_[run])]) ++run;
      if (run > at_) {
        if (out) out->append(s_.data() + at_, run - at_);
        at_ = run;
        continue;
      }
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') return ++at_, true;
      // Raw control characters inside a string are not JSON and are refused.
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at_;
        // At the end of text peek gives '\0', which matches no escape and fails below.
        char e = peek();
        ++at_;
        char plain = e == '"' ? '"' : e == '\\' ? '\\' : e == '/' ? '/' : e == 'b' ? '\b' : e == 'f' ? '\f'
                   : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : '\0';
        if (plain) {
          if (out) *out += plain;
          continue;
        }
        if (e != 'u') return false;
        int unit = hex4();
        if (unit < 0) return false;
        std::uint32_t cp = static_cast<std::uint32_t>(unit);
        // A high surrogate followed by the escape of a low one is one character.
        if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(at_, 2) == "\\u") {
          std::size_t back = at_;
          at_ += 2;
          int next = hex4();
          if (next >= 0xDC00 && next <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
          else at_ = back;
        }
        if (out) appendCodePoint(*out, cp);
        continue;
      }
      // Other bytes must form one code point as readCodePoint reads it; a length of zero means
      // bytes that do not form one, and the string is refused, while raw surrogate bytes are
      // accepted but noted.
      CodePoint cp = readCodePoint(s_, at_);
      if (!cp.length) return false;
      if (isSurrogate(cp.value)) raw_surrogate_ = true;
      if (out) out->append(s_.substr(at_, cp.length));
      at_ += cp.length;
    }
    // The text ended before a closing quote.
    return false;
  }

  bool number(nlohmann::json& out, bool build) {
    const std::size_t start = at_;
    auto digits = [&] {
      std::size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ - from;
    };
    // JSON number grammar: optional minus, a single 0 or a run of digits, then optional fraction
    // and exponent; "01" stops after the 0 and the caller fails on the 1.
    if (peek() == '-') ++at_;
    if (peek() == '0') ++at_;
    else if (!digits()) return false;
    bool whole = true;
    if (peek() == '.') {
      ++at_;
      whole = false;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      whole = false;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) return false;
    }
    if (!build) return true;
    const std::string_view token = s_.substr(start, at_ - start);
    if (whole) {
      // As nlohmann reads them: unsigned when not negative, signed when it
      // fits, else a floating-point number.
      if (token[0] != '-') {
        std::uint64_t u = 0;
        auto r = std::from_chars(token.data(), token.data() + token.size(), u);
        // from_chars fails on overflow, so 18446744073709551616 falls through to the
        // floating-point read below, as does a negative number below the int64 range.
        if (r.ec == std::errc() && r.ptr == token.data() + token.size()) return out = u, true;
      } else {
        std::int64_t i = 0;
        auto r = std::from_chars(token.data(), token.data() + token.size(), i);
        if (r.ec == std::errc() && r.ptr == token.data() + token.size()) return out = i, true;
      }
    }
    // Parsing without exceptions marks a failure as discarded instead of throwing.
    out = nlohmann::json::parse(token, nullptr, false);
    return !out.is_discarded();
  }

  std::string_view s_;
  std::size_t at_ = 0;
  bool raw_surrogate_ = false;
};

// Runs that need no escape are copied whole: the relayed payload of a whole
// table is millions of characters.
void writeString(std::string_view s, std::string& out) {
  // Plain ASCII and well-formed non-surrogate UTF-8 only extend the run not yet copied; at any
  // other byte the run is flushed and that byte or code point escaped.
  static const char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // where the run not yet copied starts
  for (std::size_t at = 0; at < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    CodePoint cp{c, 1};
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++at;
        continue;
      }
    } else {
      cp = readCodePoint(s, at);
      if (cp.length && !isSurrogate(cp.value)) {
        at += cp.length;
        continue;
      }
    }
    out.append(s.data() + plain, at - plain);
    if (c < 0x80) {
      ++at;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
      }
    } else if (!cp.length) {
      // A byte that starts no readable code point becomes U+FFFD, one replacement per byte.
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp.value >> shift) & 15];
      at += cp.length;
    }
    plain = at;
  }
  out.append(s.data() + plain, s.size() - plain);
  out += '"';
}

void writeValue(const nlohmann::json& v, std::string& out) {
  if (v.is_string()) {
    writeString(v.get_ref<const std::string&>(), out);
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const nlohmann::json& item : v) {
      if (!first) out += ',';
      first = false;
      writeValue(item, out);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      writeString(it.key(), out);
      out += ':';
      writeValue(it.value(), out);
    }
    out += '}';
  } else {
    // Numbers, booleans and null are written by nlohmann's dump; only strings and keys go through
    // writeString.
    out += v.dump();
  }
}

// Only these two calls have their payload kept as text; every other call's arguments are fully
// built.
bool relaysPayload(std::string_view name) { return name == "event:emit" || name == "event:emit_to"; }

// The whole upload of that id as text, taken from the store; nothing when no
// complete upload has that id or it was over the limit.
std::optional<std::string> uploadedText(UploadStore& uploads, std::string_view id) {
  // take removes the upload from the store, so each id serves one message.
  std::optional<Upload> upload = uploads.take(id);
  if (!upload || upload->over_limit) return std::nullopt;
  if (!upload->sealed) return std::string(upload->bytes.begin(), upload->bytes.end());
  // A sealed file is read in one piece into a string of its size; a failed read yields nothing.
  std::string text(upload->sealed->size(), '\0');
  auto* at = reinterpret_cast<std::uint8_t*>(text.data());
  if (!upload->sealed->readAt(0, std::span<std::uint8_t>(at, text.size()))) return std::nullopt;
  return text;
}

}  // namespace

std::optional<nlohmann::json> readJsonText(std::string_view text) {
  // Checking depth first bounds the recursion of JsonReader, which calls itself for each nested
  // array or object.
  if (jsonDepth(text, kMaxArgumentDepth) > kMaxArgumentDepth) return std::nullopt;
  nlohmann::json out;
  JsonReader reader(text);
  if (!reader.readAll(out, nullptr)) return std::nullopt;
  return out;
}

std::string writeJsonText(const nlohmann::json& value) {
  std::string out;
  writeValue(value, out);
  return out;
}

std::string writeJsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4 + 2);
  writeString(text, out);
  return out;
}

DecodedMessage decodeBridgeMessage(RawMessage raw, std::string_view expected_secret, UploadStore* uploads) {
  DecodedMessage out;
  if (!raw.is_object) {
    out.refusal = "unreadable call";
    return out;
  }
  // The secret is checked before any argument is read or any upload taken; an expected secret that
  // is empty refuses every call.
  if (!raw.secret || expected_secret.empty() || !sameSecret(*raw.secret, expected_secret)) {
    out.refusal = "the bridge answers only the main frame of the application's own pages";
    return out;
  }
  // Exactly one of inline arguments and an argument upload must be present.
  if (!raw.name || (!raw.args && !raw.args_upload) || (raw.args && raw.args_upload) ||
      raw.bin_kind == RawMessage::Bin::Other) {
    out.refusal = "unreadable call";
    return out;
  }
  BridgeMessage message;
  message.name = std::move(*raw.name);
  if (raw.args_upload) {
    // Without a store an argument upload cannot be found, and the call is refused.
    std::optional<std::string> text = uploads ? uploadedText(*uploads, *raw.args_upload) : std::nullopt;
    if (!text) {
      out.refusal = "unreadable arguments for `" + message.name + "`: no pending upload of this window holds them";
      return out;
    }
    raw.args = std::move(text);
  }
  // Checked only here because the text of an argument upload is known only once it has been taken.
  if (jsonDepth(*raw.args, kMaxArgumentDepth) > kMaxArgumentDepth) {
    out.refusal = "unreadable arguments for `" + message.name + "`: nested too deeply";
    return out;
  }
  JsonReader reader(*raw.args);
  if (!reader.readAll(message.args, relaysPayload(message.name) ? &message.payload : nullptr)) {
    out.refusal = "unreadable arguments for `" + message.name + "`";
    return out;
  }
  // Each entry names either an upload id (with no base64 text) or base64 text; a key given twice
  // keeps its last entry, and the erasures keep each key in only one of binary and sealed, with
  // over_limit marks only beside bytes.
  for (RawBinary& entry : raw.bin) {
    if (!entry.base64 && entry.upload) {
      std::optional<Upload> upload = uploads ? uploads->take(*entry.upload) : std::nullopt;
      if (!upload) {
        out.refusal = "invalid argument `" + entry.key + "` for command `" + message.name +
                      "`: no pending upload of this window has that id";
        return out;
      }
      // A sealed upload is passed on as the file itself, without its bytes being read here.
      if (upload->sealed) {
        message.binary.erase(entry.key);
        message.over_limit.erase(entry.key);
        message.sealed.insert_or_assign(std::move(entry.key), std::move(upload->sealed));
        continue;
      }
      // An over-limit upload still passes its bytes, with its key marked so the handler can tell.
      if (upload->over_limit) message.over_limit.insert(entry.key);
      message.sealed.erase(entry.key);
      message.binary.insert_or_assign(std::move(entry.key), std::move(upload->bytes));
      continue;
    }
    std::vector<std::uint8_t> bytes;
    // An entry with neither an upload id nor readable base64 is refused.
    if (!entry.base64 || !decodeBase64(*entry.base64, bytes)) {
      out.refusal = "invalid argument `" + entry.key + "` for command `" + message.name + "`: unreadable bytes";
      return out;
    }
    entry.base64.reset();  // the text is no longer needed while the rest decodes
    message.over_limit.erase(entry.key);
    message.sealed.erase(entry.key);
    message.binary.insert_or_assign(std::move(entry.key), std::move(bytes));
  }
  out.message = std::move(message);
  return out;
}

std::string newBridgeSecret() {
  std::random_device source;
  static const char digits[] = "0123456789abcdef";
  std::string secret;
  // Four random 32-bit words, each written as eight hex digits lowest nibble first, give a
  // 32-character secret.
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = source();
    for (int k = 0; k < 8; ++k, word >>= 4) secret += digits[word & 15];
  }
  return secret;
}

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Every byte is compared with no early exit, so the loop's time does not depend on where two
  // equal-length secrets differ.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace qv::frame
