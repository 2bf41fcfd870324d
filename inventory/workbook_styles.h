// The style routines every generated workbook shares: colours as the file
// holds them, the solid fill, the one thin border and the cell font.
#pragma once

#include "foundation/json.h"
#include "foundation/text.h"
#include "xlsx/cell_format.h"

namespace qv {

inline constexpr const char16_t* kWorkbookFontName = u"Microsoft YaHei";
inline constexpr std::uint32_t kBorderColor = 0xFFE0E7EF;

// "#4f75db" gives "4F75DB": the first "#" removed, ASCII letters in upper case.
Text argbHex(TextView color);

// A solid fill of "FF" and argbHex(color). A colour whose digits do not make
// six hexadecimal digits is refused with std::invalid_argument.
xlsx::Fill solidFill(TextView color);
// Thin lines on all four sides, colour FFE0E7EF.
const xlsx::Border& thinBorder();
// "Microsoft YaHei", the weight, colour "FF" + `color` (six hexadecimal
// digits as passed) and the size in points.
xlsx::Font cellFont(bool bold = false, TextView color = u"1B2940", double size = 10);

// The same values as the pages see them (the shape of a spreadsheet
// library's style records): {type, pattern, fgColor: {argb}}, {top, left,
// bottom, right: {style, color: {argb}}}, {name, bold, color: {argb}, size}.
Json fillToJson(TextView color);
Json thinBorderJson();
Json fontToJson(bool bold, TextView color, double size);

}  // namespace qv
