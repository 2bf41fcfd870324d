// The styles part (xl/styles.xml): fonts, fills, borders and cell formats,
// each kept once however many cells use it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ooxml/xml_writer.h"
#include "xlsx/cell_format.h"

namespace qv::xlsx {

class StyleSheet {
 public:
  // The workbook's default font: font 0, the one of every unformatted cell.
  explicit StyleSheet(Font defaultFont);

  // The cell-format index (the `s` of a cell) of a format; 0 is the default
  // format and is what an empty CellFormat gives.
  std::uint32_t add(const CellFormat& format);

  // Makes the built-in "Hyperlink" cell style available, with its font.
  void defineHyperlinkStyle(const Font& font);

  std::size_t formatCount() const { return xfs_.size(); }
  std::size_t fontCount() const { return fonts_.size(); }

  void write(XmlWriter& xml) const;

 private:
  struct Xf {
    int numberFormat = 0;
    std::uint32_t font = 0, fill = 0, border = 0;
    Alignment alignment;
    std::uint32_t styleXf = 0;
  };
  std::uint32_t fontId(const Font& font);
  std::uint32_t fillId(const Fill& fill);
  std::uint32_t borderId(const Border& border);

  std::vector<std::string> fonts_, fills_, borders_;  // each as its written XML
  std::unordered_map<std::string, std::uint32_t> fontIds_, fillIds_, borderIds_;
  std::vector<Xf> xfs_;
  std::unordered_map<std::string, std::uint32_t> xfIds_;
  bool hyperlinkStyle_ = false;
  std::uint32_t hyperlinkFont_ = 0;
};

// The properties of a font, as `font` children or, in a rich-text run, as
// `rPr` children (which name the face with rFont).
void writeFontProperties(XmlWriter& xml, const Font& font, bool inRun);
void writeColor(XmlWriter& xml, std::string_view element, const Color& color);

}  // namespace qv::xlsx
