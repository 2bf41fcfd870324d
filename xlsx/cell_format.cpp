/*
 * Turns ARGB colours into their eight-digit text and six hexadecimal digits back into an RGB
 * value, and one-based row and column numbers into A1-style cell and range addresses, with an
 * appending form for the many addresses the sheets write.
 */
#include "xlsx/cell_format.h"

namespace qv::xlsx {

std::string argbText(std::uint32_t argb) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  // Fills from the last digit, shifting four bits per step, so 0xFF00A0C0 gives "FF00A0C0";
  // leading zeros stay because the string starts as all '0'.
  for (int i = 7; i >= 0; --i, argb >>= 4) s[i] = digits[argb & 0xF];
  return s;
}

std::optional<std::uint32_t> rgbFromHex(TextView hex) {
  if (hex.size() != 6) return std::nullopt;
  std::uint32_t v = 0;
  for (char16_t c : hex) {
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

std::string columnName(std::uint32_t col) {
  std::string s;
  while (col > 0) {
    // Decrementing first makes the letters count from A=0 with no zero digit: 27 becomes 26,
    // giving 'A' and leaving 1, which gives 'A' again, so "AA"; column 0 gives an empty name.
    --col;
    s.insert(s.begin(), static_cast<char>('A' + col % 26));
    col /= 26;
  }
  return s;
}

void appendCellAddress(std::string& out, std::uint32_t row, std::uint32_t col) {
  char letters[4];
  int n = 0;
  while (col > 0 && n < 4) {
    --col;
    letters[n++] = static_cast<char>('A' + col % 26);
    col /= 26;
  }
  while (n) out.push_back(letters[--n]);
  char digits[12];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + row % 10);
    row /= 10;
  } while (row);
  while (d) out.push_back(digits[--d]);
}

std::string cellAddress(std::uint32_t row, std::uint32_t col) {
  std::string s;
  appendCellAddress(s, row, col);
  return s;
}

std::string rangeAddress(const Range& r) {
  std::string s = cellAddress(r.first.row, r.first.col);
  if (r.first.row != r.last.row || r.first.col != r.last.col) {
    s.push_back(':');
    appendCellAddress(s, r.last.row, r.last.col);
  }
  return s;
}

}  // namespace qv::xlsx
