/*
 * Builds the styles part. Fonts, fills and borders are each rendered once to their XML text and
 * numbered by that text, so equal ones share an index. Cell formats are numbered by a key made of
 * those indexes plus number format, alignment and style. The constructor puts the defaults at
 * index 0 of every list before any add. A Hyperlink cell format gets the hyperlink style only if
 * defineHyperlinkStyle was called before its add.
 */
#include "xlsx/styles_writer.h"

#include <functional>

namespace qv::xlsx {
namespace {

constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Renders body into a standalone string, which serves both as the stored XML and as the key intern
// compares.
std::string fragment(const std::function<void(XmlWriter&)>& body) {
  std::string out;
  XmlWriter w(out);
  body(w);
  w.finish();
  return out;
}

// Returns the index already held by identical XML, or appends the XML at the next index;
// comparison is by exact text, so values differing in any written attribute get separate entries.
std::uint32_t intern(std::vector<std::string>& list, std::unordered_map<std::string, std::uint32_t>& ids,
                     std::string xml) {
  auto it = ids.find(xml);
  if (it != ids.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(list.size());
  ids.emplace(xml, id);
  list.push_back(std::move(xml));
  return id;
}

void writeBorderSide(XmlWriter& xml, std::string_view element, const BorderSide& side) {
  xml.open(element);
  // A side that is not thin is written as an empty element, and its color is left out.
  if (side.thin) {
    xml.attr("style", "thin");
    if (side.color.isSet()) writeColor(xml, "color", side.color);
  }
  xml.close();
}

// Only Left or Center horizontal and Top or Center vertical write an attribute; any other value
// leaves the reader's default.
void writeAlignment(XmlWriter& xml, const Alignment& a) {
  xml.open("alignment");
  if (a.horizontal == HorizontalAlign::Left) xml.attr("horizontal", "left");
  if (a.horizontal == HorizontalAlign::Center) xml.attr("horizontal", "center");
  if (a.vertical == VerticalAlign::Top) xml.attr("vertical", "top");
  if (a.vertical == VerticalAlign::Center) xml.attr("vertical", "center");
  if (a.wrap) xml.attr("wrapText", 1);
  xml.close();
}

void writeRawList(XmlWriter& xml, std::string_view element, const std::vector<std::string>& items) {
  xml.open(element).attr("count", items.size());
  for (const auto& item : items) xml.raw(item);
  xml.close();
}

}  // namespace

void writeColor(XmlWriter& xml, std::string_view element, const Color& color) {
  xml.open(element);
  switch (color.kind) {
    case Color::Kind::Rgb:
      xml.attr("rgb", argbText(color.argb));
      break;
    case Color::Kind::Theme:
      xml.attr("theme", color.index);
      if (color.tint != 0) xml.attr("tint", color.tint);
      break;
    case Color::Kind::Indexed:
      xml.attr("indexed", color.index);
      break;
    case Color::Kind::None:
      xml.attr("auto", 1);
      break;
  }
  xml.close();
}

void writeFontProperties(XmlWriter& xml, const Font& font, bool inRun) {
  if (font.bold) xml.open("b").close();
  if (font.underline) xml.open("u").close();
  xml.valElement("sz", font.size);
  if (font.color.isSet()) writeColor(xml, "color", font.color);
  // Inside a run the face is named by rFont, and in the font list by name; a family of 0 and a
  // negative charset are omitted below.
  xml.open(inRun ? "rFont" : "name").attr("val", TextView(font.name)).close();
  if (font.family) xml.valElement("family", font.family);
  if (font.charset >= 0) xml.valElement("charset", font.charset);
  if (font.minorScheme) xml.valElement("scheme", "minor");
}

StyleSheet::StyleSheet(Font defaultFont) {
  // Order matters: the default font must be interned first to become font 0, and the empty border
  // and empty format must follow to become border 0 and format 0.
  fontId(defaultFont);
  // Fills 0 and 1 are reserved by the format: none and gray125.
  intern(fills_, fillIds_, "<fill><patternFill patternType=\"none\"/></fill>");
  intern(fills_, fillIds_, "<fill><patternFill patternType=\"gray125\"/></fill>");
  borderId(Border{});
  add(CellFormat{});
}

std::uint32_t StyleSheet::fontId(const Font& font) {
  return intern(fonts_, fontIds_, fragment([&](XmlWriter& w) {
                  w.open("font");
                  writeFontProperties(w, font, false);
                  w.close();
                }));
}

std::uint32_t StyleSheet::fillId(const Fill& fill) {
  // With no foreground colour the result is the reserved fill 0, and nothing is interned.
  if (!fill.foreground.isSet()) return 0;
  return intern(fills_, fillIds_, fragment([&](XmlWriter& w) {
                  w.open("fill").open("patternFill").attr("patternType", "solid");
                  writeColor(w, "fgColor", fill.foreground);
                  w.close().close();
                }));
}

std::uint32_t StyleSheet::borderId(const Border& border) {
  return intern(borders_, borderIds_, fragment([&](XmlWriter& w) {
                  w.open("border");
                  writeBorderSide(w, "left", border.left);
                  writeBorderSide(w, "right", border.right);
                  writeBorderSide(w, "top", border.top);
                  writeBorderSide(w, "bottom", border.bottom);
                  w.open("diagonal").close();
                  w.close();
                }));
}

void StyleSheet::defineHyperlinkStyle(const Font& font) {
  hyperlinkFont_ = fontId(font);
  hyperlinkStyle_ = true;
}

std::uint32_t StyleSheet::add(const CellFormat& f) {
  Xf xf;
  xf.numberFormat = f.numberFormat;
  // Checked at call time, so a Hyperlink format added before defineHyperlinkStyle keeps style 0
  // and font 0. An explicit font wins over the hyperlink font, while the format still points at
  // style 1.
  const bool hyperlink = f.style == CellStyle::Hyperlink && hyperlinkStyle_;
  xf.font = f.font ? fontId(*f.font) : hyperlink ? hyperlinkFont_ : 0;
  xf.fill = fillId(f.fill);
  xf.border = borderId(f.border);
  xf.alignment = f.alignment;
  xf.styleXf = hyperlink ? 1 : 0;
  // The key joins all eight fields with commas. Number format 14 with font 2 and all else default
  // differs from the same format with font 0 only in its second field, so the two get separate
  // indexes.
  std::string key = std::to_string(xf.numberFormat) + ',' + std::to_string(xf.font) + ',' + std::to_string(xf.fill) +
                    ',' + std::to_string(xf.border) + ',' + std::to_string(static_cast<int>(xf.alignment.horizontal)) +
                    ',' + std::to_string(static_cast<int>(xf.alignment.vertical)) + ',' +
                    (xf.alignment.wrap ? '1' : '0') + ',' + std::to_string(xf.styleXf);
  auto it = xfIds_.find(key);
  if (it != xfIds_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(xfs_.size());
  xfIds_.emplace(std::move(key), id);
  xfs_.push_back(xf);
  return id;
}

void StyleSheet::write(XmlWriter& xml) const {
  xml.declaration();
  xml.open("styleSheet").attr("xmlns", kMainNamespace);
  writeRawList(xml, "fonts", fonts_);
  writeRawList(xml, "fills", fills_);
  writeRawList(xml, "borders", borders_);

  // Style xf 0 is Normal; xf 1 exists only with the hyperlink style and carries its font, with
  // every apply flag set to 0.
  xml.open("cellStyleXfs").attr("count", hyperlinkStyle_ ? 2 : 1);
  xml.open("xf").attr("numFmtId", 0).attr("fontId", 0).attr("fillId", 0).attr("borderId", 0).close();
  if (hyperlinkStyle_) {
    xml.open("xf").attr("numFmtId", 0).attr("fontId", hyperlinkFont_).attr("fillId", 0).attr("borderId", 0);
    xml.attr("applyNumberFormat", 0).attr("applyFill", 0).attr("applyBorder", 0).attr("applyAlignment", 0);
    xml.attr("applyProtection", 0).close();
  }
  xml.close();

  xml.open("cellXfs").attr("count", xfs_.size());
  for (const Xf& xf : xfs_) {
    xml.open("xf").attr("numFmtId", xf.numberFormat).attr("fontId", xf.font).attr("fillId", xf.fill);
    xml.attr("borderId", xf.border).attr("xfId", xf.styleXf);
    // An apply flag is written only for a non-zero index, since index 0 of each list is the
    // default.
    if (xf.numberFormat) xml.attr("applyNumberFormat", 1);
    if (xf.font) xml.attr("applyFont", 1);
    if (xf.fill) xml.attr("applyFill", 1);
    if (xf.border) xml.attr("applyBorder", 1);
    if (xf.alignment.isSet()) {
      xml.attr("applyAlignment", 1);
      writeAlignment(xml, xf.alignment);
    }
    xml.close();
  }
  xml.close();

  xml.open("cellStyles").attr("count", hyperlinkStyle_ ? 2 : 1);
  // The Hyperlink cell style points at style xf 1 and Normal at xf 0, matching the cellStyleXfs
  // written above.
  if (hyperlinkStyle_) xml.open("cellStyle").attr("name", "Hyperlink").attr("xfId", 1).attr("builtinId", 8).close();
  xml.open("cellStyle").attr("name", "Normal").attr("xfId", 0).attr("builtinId", 0).close();
  xml.close();
  xml.open("dxfs").attr("count", 0).close();
  xml.open("tableStyles").attr("count", 0).close();
  xml.close();
}

}  // namespace qv::xlsx
