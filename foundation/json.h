// A JSON value over `Text`, used for every record that crosses between the
// pages and the core. Strings keep lone surrogates: "\ud800" reads as that one
// code unit, and the writer escapes lone surrogates again, so its output is
// always well-formed UTF-16. Objects keep their members in insertion order,
// as a page's objects do.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/text.h"

namespace qv {

class Json {
 public:
  using Array = std::vector<Json>;
  using Member = std::pair<Text, Json>;
  using Object = std::vector<Member>;
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : v_(b) {}
  Json(double d) : v_(d) {}
  Json(int i) : v_(static_cast<double>(i)) {}
  Json(long i) : v_(static_cast<double>(i)) {}
  Json(long long i) : v_(static_cast<double>(i)) {}
  Json(unsigned i) : v_(static_cast<double>(i)) {}
  Json(unsigned long i) : v_(static_cast<double>(i)) {}
  Json(Text s) : v_(std::move(s)) {}
  Json(const char16_t* s) : v_(Text(s)) {}
  Json(Array a) : v_(std::move(a)) {}
  Json(Object o) : v_(std::move(o)) {}

  static Json array() { return Json(Array{}); }
  static Json object() { return Json(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isNumber() const { return kind() == Kind::Number; }
  bool isString() const { return kind() == Kind::String; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isObject() const { return kind() == Kind::Object; }

  bool asBool() const { return std::get<bool>(v_); }
  double asNumber() const { return std::get<double>(v_); }
  const Text& asString() const { return std::get<Text>(v_); }
  Text& asString() { return std::get<Text>(v_); }
  const Array& asArray() const { return std::get<Array>(v_); }
  Array& asArray() { return std::get<Array>(v_); }
  const Object& asObject() const { return std::get<Object>(v_); }
  Object& asObject() { return std::get<Object>(v_); }

  // Member lookup on an object; nullptr when this is no object or the key is
  // absent. A present member holding null is returned (absent and null differ).
  const Json* find(TextView key) const;
  // Element of an array, nullptr when out of range or no array.
  const Json* at(std::size_t i) const;

  // Appends to an array / sets a member of an object (replacing in place).
  Json& push(Json v);
  Json& set(TextView key, Json v);

  bool operator==(const Json& o) const { return v_ == o.v_; }

 private:
  std::variant<std::nullptr_t, bool, double, Text, Array, Object> v_;
};

// Strict JSON (RFC 8259). Duplicate keys keep the first position and the last
// value, as JSON.parse does. Depth is bounded; nullopt on any fault.
std::optional<Json> parseJson(TextView text, std::size_t maxDepth = 512);

// Reads the JSON string whose opening quote is at `pos`, appending its text to
// `out` (a \u escape gives its code unit, a lone surrogate included) and
// leaving `pos` past the closing quote. False on any fault, `pos` then unset.
bool readJsonString(TextView text, std::size_t& pos, Text& out);
Text writeJson(const Json& v);
void writeJson(const Json& v, Text& out);
// The same text as its UTF-16 code units in this machine's byte order,
// appended to out: for a large text that crosses as bytes.
void writeJsonUtf16Bytes(const Json& v, std::vector<std::uint8_t>& out);

// The text form a page gives a value with String(value): null "null",
// booleans "true"/"false", numbers by numberToText, arrays joined by ","
// with null elements empty, objects "[object Object]".
Text jsonToText(const Json& v);

}  // namespace qv
