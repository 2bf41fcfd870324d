// Runs and paragraph properties of the Word document.
#include "docx/wordml.h"

namespace qv::docx {

// The writer appends into the local string, and finish runs before that string is returned. Pieces
// rendered here go into other documents through raw, so they are not escaped a second time.
std::string markupOf(const std::function<void(XmlWriter&)>& write) {
  std::string out;
  XmlWriter xml(out);
  xml.escapeAllQuotes();
  write(xml);
  xml.finish();
  return out;
}

void writeRun(XmlWriter& xml, TextView text, const RunFormat& f) {
  // These static locals are rendered once, on the first call, and C++ makes that first
  // initialisation thread-safe. Every later run copies the finished markup.
  static const std::string fonts = markupOf([](XmlWriter& x) {
    x.open("w:rFonts").attr("w:ascii", kFont).attr("w:cs", kFont).attr("w:eastAsia", kFont).attr("w:hAnsi", kFont).close();
  });
  static const std::string boldOn = markupOf([](XmlWriter& x) { x.open("w:b").close().open("w:bCs").close(); });
  static const std::string boldOff = markupOf(
      [](XmlWriter& x) { x.open("w:b").attr("w:val", "false").close().open("w:bCs").attr("w:val", "false").close(); });

  xml.open("w:r").open("w:rPr");
  xml.raw(fonts);
  // An unset bold writes neither element. True writes w:b and w:bCs, and false writes both with
  // w:val "false".
  if (f.bold) xml.raw(*f.bold ? boldOn : boldOff);
  xml.open("w:color").attr("w:val", f.color).close();
  // The size is in half-points, so 24 gives 12 pt. The complex-script size w:szCs gets the same
  // value.
  xml.open("w:sz").attr("w:val", f.size).close();
  xml.open("w:szCs").attr("w:val", f.size).close();
  xml.close();  // w:rPr
  xml.open("w:t").attr("xml:space", "preserve").text(text).close();
  xml.close();  // w:r
}

void writeParagraphProperties(XmlWriter& xml, const ParagraphFormat& f) {
  // Example: a format with only centred set writes <w:pPr> holding just <w:jc>, with no
  // <w:spacing> element.
  const bool spacing = f.before || f.after || f.line;
  if (!spacing && !f.centred) return;
  xml.open("w:pPr");
  if (spacing) {
    xml.open("w:spacing");
    if (f.before) xml.attr("w:before", *f.before);
    if (f.after) xml.attr("w:after", *f.after);
    if (f.line) xml.attr("w:line", *f.line).attr("w:lineRule", "exact");
    xml.close();
  }
  if (f.centred) xml.open("w:jc").attr("w:val", "center").close();
  xml.close();
}

}  // namespace qv::docx
