/*
 * Implements Json lookup and mutation, a strict recursive-descent parser, and a serializer.
 * parseJson runs a Parser whose value, object, array, string and number members all move one
 * shared cursor forward and return false at the first fault. Each object or array adds one level
 * of depth, and that depth is checked against maxDepth. writeValue recurses the same way on output
 * and is templated on a sink, so writeJson and writeJsonUtf16Bytes use one code path. jsonToText
 * gives the unquoted String-style form.
 */
#include "foundation/json.h"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/number_text.h"

namespace qv {

// This is a linear scan in member order that returns the first member whose key matches.
const Json* Json::find(TextView key) const {
  if (!isObject()) return nullptr;
  for (const auto& m : asObject())
    if (m.first == key) return &m.second;
  return nullptr;
}

const Json* Json::at(std::size_t i) const {
  if (!isArray() || i >= asArray().size()) return nullptr;
  return &asArray()[i];
}

// std::get inside asArray throws std::bad_variant_access when this is not an array. The returned
// reference can be invalidated by a later push that reallocates.
Json& Json::push(Json v) {
  auto& a = asArray();
  a.push_back(std::move(v));
  return a.back();
}

// A key that is already present is replaced in place and keeps its position; a new key is
// appended. Parsing {"a":1,"b":2,"a":3} therefore leaves a first, holding 3.
Json& Json::set(TextView key, Json v) {
  auto& o = asObject();
  for (auto& m : o)
    if (m.first == key) return m.second = std::move(v);
  o.emplace_back(Text(key), std::move(v));
  return o.back().second;
}

namespace {
int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
}  // namespace

bool readJsonString(TextView s, std::size_t& i, Text& out) {
  if (i >= s.size() || s[i] != u'"') return false;
  ++i;
  for (;;) {
    // Plain characters are copied in one append per run instead of one unit at a time.
    std::size_t run = i;
    while (i < s.size() && s[i] != u'"' && s[i] != u'\\' && s[i] >= 0x20) ++i;
    out.append(s.substr(run, i - run));
    // A raw control character below 0x20, or a text that ends before the closing quote, is a
    // fault.
    if (i >= s.size() || s[i] < 0x20) return false;
    if (s[i] == u'"') { ++i; return true; }
    // A backslash that is the last unit of the text fails.
    if (++i >= s.size()) return false;
    switch (char16_t e = s[i++]) {
      case u'"': case u'\\': case u'/': out.push_back(e); break;
      case u'b': out.push_back(u'\b'); break;
      case u'f': out.push_back(u'\f'); break;
      case u'n': out.push_back(u'\n'); break;
      case u'r': out.push_back(u'\r'); break;
      case u't': out.push_back(u'\t'); break;
      case u'u': {
        if (i + 4 > s.size()) return false;
        int v = 0;
        // Four hex digits accumulate high digit first. For "00e9", v goes 0, 0, 14, then 14 × 16 +
        // 9 = 233.
        for (int k = 0; k < 4; ++k) {
          int h = hexDigit(s[i + k]);
          if (h < 0) return false;
          v = v * 16 + h;
        }
        i += 4;
        // Escapes give code units: a lone surrogate stays one unit.
        out.push_back(static_cast<char16_t>(v));
        break;
      }
      // Any other escape, such as \x, fails.
      default: return false;
    }
  }
}

namespace {

// On failure, i_ is left wherever the fault was found and out may be partly filled, so parseJson
// discards both.
class Parser {
 public:
  Parser(TextView s, std::size_t maxDepth) : s_(s), maxDepth_(maxDepth) {}

  bool parseDocument(Json& out) {
    skip();
    if (!value(out, 0)) return false;
    skip();
    // Anything after the value other than whitespace fails. For "1 2", i_ stops at '2'.
    return i_ == s_.size();
  }

 private:
  // Only the four JSON whitespace characters are skipped.
  void skip() {
    while (i_ < s_.size() && (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\n' || s_[i_] == u'\r')) ++i_;
  }
  // "tru" at the end of the text fails because i_ + k reaches the size before the word ends.
  bool literal(const char* word) {
    for (std::size_t k = 0; word[k]; ++k)
      if (i_ + k >= s_.size() || s_[i_ + k] != static_cast<char16_t>(word[k])) return false;
    i_ += std::char_traits<char>::length(word);
    return true;
  }

  bool value(Json& out, std::size_t depth) {
    if (i_ >= s_.size()) return false;
    char16_t c = s_[i_];
    switch (c) {
      // Only containers add depth. With maxDepth 512, 512 nested arrays parse and 513 fail.
      case u'{': return object(out, depth + 1);
      case u'[': return array(out, depth + 1);
      case u'"': {
        Text t;
        if (!string(t)) return false;
        out = Json(std::move(t));
        return true;
      }
      case u't': if (!literal("true")) return false; out = Json(true); return true;
      case u'f': if (!literal("false")) return false; out = Json(false); return true;
      case u'n': if (!literal("null")) return false; out = Json(nullptr); return true;
      // Any other character is tried as a number, and number rejects anything that does not start
      // with '-' or a digit.
      default: return number(out);
    }
  }

  bool object(Json& out, std::size_t depth) {
    if (depth > maxDepth_) return false;
    ++i_;
    out = Json::object();
    skip();
    if (i_ < s_.size() && s_[i_] == u'}') { ++i_; return true; }
    // After a comma, the loop requires a quoted key, so a trailing comma such as {"a":1,} fails.
    for (;;) {
      skip();
      if (i_ >= s_.size() || s_[i_] != u'"') return false;
      Text key;
      if (!string(key)) return false;
      skip();
      if (i_ >= s_.size() || s_[i_] != u':') return false;
      ++i_;
      skip();
      Json v;
      if (!value(v, depth)) return false;
      out.set(key, std::move(v));
      skip();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == u',') { ++i_; continue; }
      if (s_[i_] == u'}') { ++i_; return true; }
      return false;
    }
  }

  bool array(Json& out, std::size_t depth) {
    if (depth > maxDepth_) return false;
    ++i_;
    out = Json::array();
    skip();
    if (i_ < s_.size() && s_[i_] == u']') { ++i_; return true; }
    for (;;) {
      skip();
      Json v;
      // For "[1,]", value meets ']' after the comma, number rejects it, and the array fails.
      if (!value(v, depth)) return false;
      out.push(std::move(v));
      skip();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == u',') { ++i_; continue; }
      if (s_[i_] == u']') { ++i_; return true; }
      return false;
    }
  }

  bool string(Text& out) { return readJsonString(s_, i_, out); }

  bool number(Json& out) {
    std::size_t b = i_;
    auto digit = [&](std::size_t k) { return k < s_.size() && s_[k] >= u'0' && s_[k] <= u'9'; };
    if (i_ < s_.size() && s_[i_] == u'-') ++i_;
    if (!digit(i_)) return false;
    // A leading zero takes just one digit. "01" reads 0 and leaves '1', which the caller then
    // rejects.
    if (s_[i_] == u'0') ++i_;
    else while (digit(i_)) ++i_;
    if (i_ < s_.size() && s_[i_] == u'.') {
      ++i_;
      if (!digit(i_)) return false;
      while (digit(i_)) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == u'e' || s_[i_] == u'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == u'+' || s_[i_] == u'-')) ++i_;
      if (!digit(i_)) return false;
      while (digit(i_)) ++i_;
    }
    // textToNumber gets exactly the slice that passed the grammar check above. "-", "1." and "1e"
    // never reach it.
    out = Json(textToNumber(s_.substr(b, i_ - b)));
    return true;
  }

  // This is a view, not a copy, so the parsed text must outlive the Parser.
  TextView s_;
  std::size_t maxDepth_;
  std::size_t i_ = 0;
};

// Where the writer puts its text: a Text, or the bytes of its code units.
struct TextSink {
  Text& out;
  void put(char16_t c) { out.push_back(c); }
  void put(TextView s) { out += s; }
};
// Each code unit is copied in this machine's byte order, and the bytes are appended after any
// already in out.
struct Utf16BytesSink {
  std::vector<std::uint8_t>& out;
  void put(char16_t c) { put(TextView(&c, 1)); }
  void put(TextView s) {
    const std::size_t at = out.size();
    out.resize(at + s.size() * sizeof(char16_t));
    std::memcpy(out.data() + at, s.data(), s.size() * sizeof(char16_t));
  }
};

template <class Sink>
void writeString(const Text& s, Sink& out) {
  static const char16_t kHex[] = u"0123456789abcdef";
  out.put(u'"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    switch (c) {
      case u'"': out.put(u"\\\""); continue;
      case u'\\': out.put(u"\\\\"); continue;
      case u'\n': out.put(u"\\n"); continue;
      case u'\r': out.put(u"\\r"); continue;
      case u'\t': out.put(u"\\t"); continue;
      case u'\b': out.put(u"\\b"); continue;
      case u'\f': out.put(u"\\f"); continue;
      default: break;
    }
    bool lone = false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        out.put(c);
        out.put(s[++i]);
        continue;
      }
      lone = true;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      lone = true;
    }
    if (c < 0x20 || lone) {
      out.put(u"\\u");
      // Shifts of 12, 8, 4 and 0 take the four nibbles, highest first.
      for (int shift = 12; shift >= 0; shift -= 4) out.put(kHex[(c >> shift) & 0xF]);
    } else {
      out.put(c);
    }
  }
  out.put(u'"');
}

template <class Sink>
void writeValue(const Json& v, Sink& out) {
  // No whitespace is written, and object members come out in their stored order.
  switch (v.kind()) {
    case Json::Kind::Null: out.put(u"null"); break;
    case Json::Kind::Bool: out.put(v.asBool() ? u"true" : u"false"); break;
    case Json::Kind::Number:
      // As JSON.stringify: numbers that are not finite become null.
      if (std::isfinite(v.asNumber())) out.put(numberToText(v.asNumber()));
      else out.put(u"null");
      break;
    case Json::Kind::String: writeString(v.asString(), out); break;
    case Json::Kind::Array: {
      out.put(u'[');
      bool first = true;
      for (const auto& e : v.asArray()) {
        if (!first) out.put(u',');
        first = false;
        writeValue(e, out);
      }
      out.put(u']');
      break;
    }
    case Json::Kind::Object: {
      out.put(u'{');
      bool first = true;
      for (const auto& m : v.asObject()) {
        if (!first) out.put(u',');
        first = false;
        writeString(m.first, out);
        out.put(u':');
        writeValue(m.second, out);
      }
      out.put(u'}');
      break;
    }
  }
}

}  // namespace

std::optional<Json> parseJson(TextView text, std::size_t maxDepth) {
  Json out;
  Parser p(text, maxDepth);
  if (!p.parseDocument(out)) return std::nullopt;
  return out;
}

void writeJson(const Json& v, Text& out) {
  TextSink sink{out};
  writeValue(v, sink);
}

void writeJsonUtf16Bytes(const Json& v, std::vector<std::uint8_t>& out) {
  Utf16BytesSink sink{out};
  writeValue(v, sink);
}

Text writeJson(const Json& v) {
  Text out;
  writeJson(v, out);
  return out;
}

// Strings come out without quotes. Nested arrays flatten, so [1,[2,3],null] gives "1,2,3,", with
// the null as an empty last piece.
Text jsonToText(const Json& v) {
  switch (v.kind()) {
    case Json::Kind::Null: return u"null";
    case Json::Kind::Bool: return v.asBool() ? u"true" : u"false";
    case Json::Kind::Number: return numberToText(v.asNumber());
    case Json::Kind::String: return v.asString();
    case Json::Kind::Array: {
      Text out;
      bool first = true;
      for (const auto& e : v.asArray()) {
        if (!first) out.push_back(u',');
        first = false;
        if (!e.isNull()) out += jsonToText(e);
      }
      return out;
    }
    case Json::Kind::Object: return u"[object Object]";
  }
  return Text();
}

}  // namespace qv
