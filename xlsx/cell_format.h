// The formatting values of SpreadsheetML cells: colours, fonts, fills,
// borders, alignments and number formats, as the generated workbooks use
// them, and the cell addresses they are written with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/text.h"

namespace qv::xlsx {

struct Color {
  enum class Kind : std::uint8_t { None, Rgb, Theme, Indexed };
  Kind kind = Kind::None;
  std::uint32_t argb = 0;  // rgb
  int index = 0;           // theme or indexed colour
  double tint = 0;         // theme colours only

  static Color rgb(std::uint32_t argb) { return Color{Kind::Rgb, argb, 0, 0}; }
  static Color theme(int index, double tint = 0) { return Color{Kind::Theme, 0, index, tint}; }
  static Color indexed(int index) { return Color{Kind::Indexed, 0, index, 0}; }
  bool isSet() const { return kind != Kind::None; }
  bool operator==(const Color&) const = default;
};

// Theme colour indexes as SpreadsheetML counts them.
inline constexpr int kThemeText = 1;  // dk1
inline constexpr int kThemeAccent2 = 5;
inline constexpr int kThemeAccent4 = 7;
inline constexpr int kThemeHyperlink = 10;
// The system foreground colour (black) of indexed palettes.
inline constexpr int kSystemForeground = 64;

// "FF" and six upper-case hexadecimal digits, as the file holds an ARGB value.
std::string argbText(std::uint32_t argb);
// Six hexadecimal digits (no "#"); nullopt for anything else.
std::optional<std::uint32_t> rgbFromHex(TextView hex);

struct Font {
  Text name = u"Microsoft YaHei";
  double size = 11;
  bool bold = false;
  bool underline = false;
  Color color;
  int family = 0;    // 0: not written
  int charset = -1;  // -1: not written
  bool minorScheme = false;
  bool operator==(const Font&) const = default;
};

// A solid pattern fill of one foreground colour; unset means no fill.
struct Fill {
  Color foreground;
  bool operator==(const Fill&) const = default;
};

struct BorderSide {
  bool thin = false;
  Color color;
  bool operator==(const BorderSide&) const = default;
};

struct Border {
  BorderSide left, right, top, bottom;
  bool isSet() const { return left.thin || right.thin || top.thin || bottom.thin; }
  bool operator==(const Border&) const = default;
};

enum class HorizontalAlign : std::uint8_t { None, Left, Center };
enum class VerticalAlign : std::uint8_t { None, Top, Center };

struct Alignment {
  HorizontalAlign horizontal = HorizontalAlign::None;
  VerticalAlign vertical = VerticalAlign::None;
  bool wrap = false;
  bool isSet() const { return horizontal != HorizontalAlign::None || vertical != VerticalAlign::None || wrap; }
  bool operator==(const Alignment&) const = default;
};

// Built-in number formats: General and Text ("@").
inline constexpr int kGeneralFormat = 0;
inline constexpr int kTextFormat = 49;

enum class CellStyle : std::uint8_t { Normal, Hyperlink };

struct CellFormat {
  std::optional<Font> font;  // unset: the workbook's default font
  Fill fill;
  Border border;
  Alignment alignment;
  int numberFormat = kGeneralFormat;
  CellStyle style = CellStyle::Normal;
  bool operator==(const CellFormat&) const = default;
};

// One-based rows and columns, as the sheets count them.
struct CellRef {
  std::uint32_t row = 1;
  std::uint32_t col = 1;
};

struct Range {
  CellRef first, last;
};

// "A", "Z", "AA", ... for a one-based column number.
std::string columnName(std::uint32_t col);
// "B10"; appended, because the sheets write millions of them.
void appendCellAddress(std::string& out, std::uint32_t row, std::uint32_t col);
std::string cellAddress(std::uint32_t row, std::uint32_t col);
// "B10:B11", or "B10" when the range is one cell.
std::string rangeAddress(const Range& r);

inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxColumns = 16'384;

}  // namespace qv::xlsx
