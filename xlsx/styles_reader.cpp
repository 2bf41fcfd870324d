// xl/styles.xml: only what decides whether a number is a date, that is the
// number format of every cell format.
#include <algorithm>
#include <unordered_map>

#include "xlsx/reader_parts.h"

namespace qv {

// Maps a built-in number-format id to its format code, or null for an id with no entry here;
// readStyles falls back to it only when the part defines no numFmt with the same id.
const char* builtinNumberFormat(std::uint32_t id) {
  switch (id) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/??";
    case 14: return "mm-dd-yy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return nullptr;
  }
}

// Counts a format as a date when a date or time letter (y, m, d, h, s, b, M) appears outside any
// [...] or "..." section. A bracket or quote opens a section that ends at its matching close, and
// an unclosed one runs to the end. For example "[Red]0.00" gives false, while "[h]:mm:ss" still
// gives true through the m after the bracket.
bool isDateFormat(std::string_view format) {
  char close = 0;  // ']' or '"' while inside a section that does not count
  for (char c : format) {
    if (close) {
      if (c == close) close = 0;
      continue;
    }
    if (c == '[') close = ']';
    else if (c == '"') close = '"';
    else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's' || c == 'b' || c == 'M') return true;
  }
  return false;
}

namespace {

bool readId(std::optional<std::string_view> v, std::uint32_t& out) {
  // A missing or empty value, or one longer than nine digits, is refused; nine decimal digits stay
  // below 10^9, so the accumulation below cannot overflow 32 bits. A sign or any other non-digit
  // also fails, and then out is left untouched.
  if (!v || v->empty() || v->size() > 9) return false;
  std::uint32_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  out = n;
  return true;
}

}  // namespace

// <styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>
//   <cellXfs><xf numFmtId="14"/>…</cellXfs></styleSheet>
ReadFailure readStyles(XmlPartReader& part, CellStyles& out, const ReadBudget& budget) {
  // A numFmt id repeated in the part keeps its last format code.
  std::unordered_map<std::uint32_t, bool> ownFormats;  // id → is a date format
  std::vector<std::uint32_t> xfFormats;
  // Kept beside xfFormats so that an xf without a readable numFmtId still holds its place: a
  // position in these vectors is the cell-format index a cell names.
  std::vector<bool> xfHasFormat;
  bool inNumFmts = false, inCellXfs = false;
  for (;;) {
    switch (part.next()) {
      case XmlEvent::StartElement: {
        std::string_view name = localName(part.name());
        const std::size_t depth = part.depth();
        // Depth 2 is a child of styleSheet, and entering any other one clears both flags, so
        // numFmt and xf count only directly under numFmts and cellXfs.
        if (depth == 2) {
          inNumFmts = name == "numFmts";
          inCellXfs = name == "cellXfs";
        } else if (depth == 3 && inNumFmts && name == "numFmt") {
          std::uint32_t id;
          auto code = part.attribute("formatCode");
          if (readId(part.attribute("numFmtId"), id) && code) ownFormats[id] = isDateFormat(*code);
          if (ownFormats.size() > budget.maxCellFormats) return limitFailure("too many number formats");
        } else if (depth == 3 && inCellXfs && name == "xf") {
          std::uint32_t id = 0;
          bool has = readId(part.attribute("numFmtId"), id);
          xfFormats.push_back(id);
          xfHasFormat.push_back(has);
          if (xfFormats.size() > budget.maxCellFormats) return limitFailure("too many cell formats");
        }
        break;
      }
      case XmlEvent::EndElement:
        if (part.depth() == 1) inNumFmts = inCellXfs = false;
        break;
      case XmlEvent::Text:
        break;
      case XmlEvent::EndDocument: {
        // Every cell format starts as not a date. One without numFmtId, or whose id is neither
        // defined in the part nor built in, stays that way. A format defined in the part overrides
        // a built-in with the same id.
        out.isDate.assign(xfFormats.size(), false);
        for (std::size_t i = 0; i < xfFormats.size(); ++i) {
          if (!xfHasFormat[i]) continue;
          auto own = ownFormats.find(xfFormats[i]);
          if (own != ownFormats.end()) {
            out.isDate[i] = own->second;
          } else if (const char* builtin = builtinNumberFormat(xfFormats[i])) {
            out.isDate[i] = isDateFormat(builtin);
          }
        }
        return {};
      }
      case XmlEvent::Failed:
        return part.failure();
      case XmlEvent::NeedInput:
        return ReadFailure{ReadFault::Damaged, "part reader asked for input", 0};
    }
  }
}

}  // namespace qv
