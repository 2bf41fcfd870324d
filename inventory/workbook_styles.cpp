/*
 * Converts colour texts into the spreadsheet writer's style objects (fill, border, font) and into
 * the JSON style records the pages read. argbHex normalises a "#rrggbb" text to upper-case digits,
 * to which "FF" is prefixed as the opaque alpha.
 */
#include "inventory/workbook_styles.h"

#include <stdexcept>

namespace qv {
namespace {

// Adds full opacity in the top byte; a text that rgbFromHex rejects throws std::invalid_argument.
std::uint32_t argbOf(TextView sixDigits) {
  auto rgb = xlsx::rgbFromHex(sixDigits);
  if (!rgb) throw std::invalid_argument("not a colour: " + toUtf8(sixDigits));
  return 0xFF000000u | *rgb;
}

Json argbJson(const Text& argb) {
  Json c = Json::object();
  c.set(u"argb", Json(argb));
  return c;
}

}  // namespace

Text argbHex(TextView color) {
  Text out(color);
  // Only the first "#" is removed, wherever it stands.
  if (auto at = out.find(u'#'); at != Text::npos) out.erase(at, 1);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

xlsx::Fill solidFill(TextView color) { return xlsx::Fill{xlsx::Color::rgb(argbOf(argbHex(color)))}; }

const xlsx::Border& thinBorder() {
  // Built once on first call; every caller gets a reference to the same border.
  static const xlsx::Border border = [] {
    xlsx::BorderSide side{true, xlsx::Color::rgb(kBorderColor)};
    return xlsx::Border{side, side, side, side};
  }();
  return border;
}

xlsx::Font cellFont(bool bold, TextView color, double size) {
  xlsx::Font f;
  f.name = kWorkbookFontName;
  f.bold = bold;
  // The colour is used without argbHex, so a leading "#" is not removed here.
  f.color = xlsx::Color::rgb(argbOf(color));
  f.size = size;
  return f;
}

Json fillToJson(TextView color) {
  Json f = Json::object();
  f.set(u"type", Json(u"pattern"));
  f.set(u"pattern", Json(u"solid"));
  // The colour goes through argbHex first, so "#16a6a2" becomes "FF16A6A2".
  f.set(u"fgColor", argbJson(u"FF" + argbHex(color)));
  return f;
}

Json thinBorderJson() {
  Json b = Json::object();
  for (const char16_t* side : {u"top", u"left", u"bottom", u"right"}) {
    Json s = Json::object();
    s.set(u"style", Json(u"thin"));
    s.set(u"color", argbJson(u"FFE0E7EF"));
    b.set(side, std::move(s));
  }
  return b;
}

Json fontToJson(bool bold, TextView color, double size) {
  Json f = Json::object();
  f.set(u"name", Json(kWorkbookFontName));
  f.set(u"bold", Json(bold));
  // The colour is used as passed, with no "#" removal or case change.
  f.set(u"color", argbJson(u"FF" + Text(color)));
  f.set(u"size", Json(size));
  return f;
}

}  // namespace qv
