/*
 * Validates the loose JSON settings record and turns it into the typed DiagramSettings the
 * renderers use, and decides each device's fill colour and label lines. validateSettings and
 * readSettings read maxU and perRow through the same number rule and range checks, so a value the
 * validator accepts is the value readSettings keeps; any other value leaves the struct default.
 * Issue texts are Simplified Chinese keys passed to translate in the settings' own language.
 * Colour lookup tries the user's colours, then the built-in type colours, then a hash into a fixed
 * palette.
 */
#include "inventory/settings.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "foundation/number_text.h"
#include "inventory/names.h"

namespace qv {
namespace {

// True only for a finite whole number inside [lo, hi], so NaN from settingNumber fails every
// range.
bool isIntegerIn(double v, double lo, double hi) {
  return std::isfinite(v) && std::floor(v) == v && v >= lo && v <= hi;
}

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Exactly seven code units: "#" then six hex digits in either case, so "#4f75DB" passes and
// "4F75DB" or "#4F75DB0" do not.
bool isColorText(TextView t) {
  if (t.size() != 7 || t[0] != u'#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (!isHexDigit(t[i])) return false;
  return true;
}

// A zero n adds no {n} parameter; the customTypes loop counts entries from 1, so it always passes
// one.
Text message(TextView key, Language lang, std::size_t n = 0, const Text* name = nullptr) {
  TranslateParams params;
  if (n) params.emplace_back(u"n", placeholderNumber(static_cast<double>(n)));
  if (name) params.emplace_back(u"name", *name);
  return translate(key, lang, params);
}

}  // namespace

Json descriptionModeOf(const Json& settings) {
  const Json* mode = settings.find(u"descriptionMode");
  // A missing or null mode counts as "inside", so only an explicit value can be reported invalid.
  if (mode == nullptr || mode->isNull()) return Json(u"inside");
  return *mode;
}

DescriptionMode descriptionModeKind(const Json& settings) {
  Json mode = descriptionModeOf(settings);
  // A number, a boolean or an unlisted string all give Other, which validateSettings reports.
  if (!mode.isString()) return DescriptionMode::Other;
  const Text& m = mode.asString();
  if (m == u"hidden") return DescriptionMode::Hidden;
  if (m == u"inside") return DescriptionMode::Inside;
  if (m == u"comment") return DescriptionMode::Comment;
  return DescriptionMode::Other;
}

bool showsRackStats(const Json& settings) {
  const Json* v = settings.find(u"showRackStats");
  // Anything but the boolean false shows the stats, including a string or number that validation
  // would reject.
  return !(v && v->isBool() && !v->asBool());
}

// Examples: 5 gives 5, null or an empty array gives 0 (which then fails the 1–60 range), true
// gives 1, ["7"] gives 7, two or more elements, an object or an absent field give NaN.
double settingNumber(const Json* field) {
  if (field == nullptr) return std::numeric_limits<double>::quiet_NaN();
  switch (field->kind()) {
    case Json::Kind::Number: return field->asNumber();
    case Json::Kind::Null: return 0;
    case Json::Kind::Bool: return field->asBool() ? 1 : 0;
    case Json::Kind::String: return textToNumber(field->asString());
    case Json::Kind::Array: {
      const auto& a = field->asArray();
      if (a.empty()) return 0;
      if (a.size() == 1) return textToNumber(a[0].isNull() ? Text() : jsonToText(a[0]));
      return std::numeric_limits<double>::quiet_NaN();
    }
    case Json::Kind::Object: break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

bool isValidColor(const Json* value) {
  if (value == nullptr || value->isNull()) return false;
  if (value->isString()) return isColorText(value->asString());
  // A non-string value is judged by its text form, the same form colorForType returns for it.
  return isColorText(jsonToText(*value));
}

std::vector<Text> validateSettings(const Json& settings) {
  Language lang = normalizeLanguage(settings.find(u"language"));
  std::vector<Text> issues;

  if (descriptionModeKind(settings) == DescriptionMode::Other)
    issues.push_back(message(u"设备说明显示方式无效。", lang));

  const Json* stats = settings.find(u"showRackStats");
  if (stats && !stats->isNull() && !stats->isBool()) issues.push_back(message(u"机柜统计显示设置无效。", lang));

  // The same rule readSettings uses, so an accepted maxU is exactly the value drawn.
  if (!isIntegerIn(settingNumber(settings.find(u"maxU")), 1, 60))
    issues.push_back(message(u"机柜最大 U 数需为 1–60 的整数。", lang));
  if (!isIntegerIn(settingNumber(settings.find(u"perRow")), 1, 10))
    issues.push_back(message(u"每排机柜数需为 1–10 的整数。", lang));

  const Json* custom = settings.find(u"customTypes");
  if (custom && !custom->isNull()) {
    if (!custom->isArray()) {
      issues.push_back(message(u"新增设备类型设置格式无效。", lang));
    } else {
      // Seeded with the built-in type keys, so a custom type may not reuse a built-in name, even
      // under another spelling that canonicalType maps to it.
      std::unordered_set<Text> taken;
      for (const auto& tc : TYPE_COLORS) taken.insert(tc.type);
      std::size_t n = 0;
      for (const Json& entry : custom->asArray()) {
        ++n;
        const Json* nameValue = entry.find(u"name");
        // A missing or non-string name counts as empty; surrounding white space is trimmed before
        // the length and duplicate checks.
        Text name = nameValue && nameValue->isString() ? trimText(nameValue->asString()) : Text();
        if (name.empty()) {
          issues.push_back(message(u"新增设备类型 {n}：名称不能为空。", lang, n));
        } else if (name.size() > 40) {
          issues.push_back(message(u"新增设备类型 {n}：名称不能超过 40 个字符。", lang, n));
        } else if (taken.count(canonicalType(name))) {
          issues.push_back(message(u"新增设备类型 {n}：“{name}”名称重复。", lang, n, &name));
        }
        // Added even when this entry was too long or a duplicate, so later entries that repeat it
        // are still reported, e.g. entries 1 and 3 both named "A" give a duplicate message for 3.
        if (!name.empty()) taken.insert(canonicalType(name));

        const Json* color = entry.find(u"color");
        // An absent or null colour is reported as invalid, since every custom type needs one.
        bool valid = color && !color->isNull() ? isValidColor(color) : false;
        if (!valid) issues.push_back(message(u"新增设备类型 {n}：颜色格式无效。", lang, n));
        // Capped like the rows of a workbook: a list of a million entries
        // must not give two million messages.
        if (capIssues(issues, lang)) break;
      }
    }
  }
  return issues;
}

void requireValidSettings(const Json& settings) {
  auto issues = validateSettings(settings);
  if (!issues.empty()) throw InputError(std::move(issues));
}

DiagramSettings readSettings(const Json& settings) {
  DiagramSettings s;
  double maxU = settingNumber(settings.find(u"maxU"));
  double perRow = settingNumber(settings.find(u"perRow"));
  // A failing value keeps the default, 42 or 5, so readSettings never throws on bad input.
  if (isIntegerIn(maxU, 1, 60)) s.maxU = static_cast<int>(maxU);
  if (isIntegerIn(perRow, 1, 10)) s.perRow = static_cast<int>(perRow);
  if (const Json* colors = settings.find(u"colors"); colors && colors->isObject()) s.colors = *colors;
  s.language = normalizeLanguage(settings.find(u"language"));
  s.descriptionMode = descriptionModeKind(settings);
  s.showRackStats = showsRackStats(settings);
  return s;
}

// Lookup order: the type exactly as given in colors, then its canonical key in colors, then the
// built-in colour of that key, then a hash of the type as given.
Text colorForType(TextView type, const Json* colors) {
  auto validEntry = [&](TextView key) -> const Json* {
    if (colors == nullptr || !colors->isObject()) return nullptr;
    const Json* v = colors->find(key);
    return isValidColor(v) ? v : nullptr;
  };
  if (const Json* v = validEntry(type)) return v->isString() ? v->asString() : jsonToText(*v);
  Text key = canonicalType(type);
  if (const Json* v = validEntry(key)) return v->isString() ? v->asString() : jsonToText(*v);
  for (const auto& tc : TYPE_COLORS)
    if (key == tc.type) return tc.color;

  // Hash over code points, h = h*31 + c modulo 2^32; for "AB" h is 65 then 65*31+66 = 2081, and
  // 2081 % 6 = 5 picks the last palette colour.
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < type.size();) {
    char32_t c = nextCodePoint(type, i);
    h = static_cast<std::uint32_t>((static_cast<std::uint64_t>(h) * 31 + c) & 0xFFFFFFFFu);
  }
  return FALLBACK_PALETTE[h % 6];
}

// Model and serial share the first line, joined by one space only when both are present: model
// "R740" and serial "" with name "db1" give ["R740", "db1"]. Empty fields add no line.
std::vector<Text> deviceLabelLines(const LabelFields& device, DescriptionMode mode) {
  std::vector<Text> lines;
  Text model = foldText(device.model);
  Text serial = foldText(device.serial);
  Text first = model;
  if (!serial.empty()) {
    if (!first.empty()) first.push_back(u' ');
    first += serial;
  }
  if (!first.empty()) lines.push_back(std::move(first));
  Text name = foldText(device.name);
  if (!name.empty()) lines.push_back(std::move(name));
  // The description is drawn inside the device only in Inside mode; other modes leave it out of
  // the label.
  if (mode == DescriptionMode::Inside) {
    Text description = foldText(device.description);
    if (!description.empty()) lines.push_back(std::move(description));
  }
  return lines;
}

std::vector<Text> deviceLabelLines(const DeviceRecord& d, DescriptionMode mode) {
  return deviceLabelLines(LabelFields{d.model, d.serial, d.name, d.description}, mode);
}

}  // namespace qv
