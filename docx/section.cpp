// Section properties: every rack is one section on one A4 portrait page.
#include "docx/wordml.h"

namespace qv::docx {

void writeSectionProperties(XmlWriter& xml, bool nextPage) {
  xml.open("w:sectPr");
  if (nextPage) xml.open("w:type").attr("w:val", "nextPage").close();
  xml.open("w:pgSz").attr("w:w", kPageWidth).attr("w:h", kPageHeight).attr("w:orient", "portrait").close();
  xml.open("w:pgMar")
      .attr("w:top", 500)
      .attr("w:right", 900)
      .attr("w:bottom", 500)
      .attr("w:left", 900)
      .attr("w:header", 708)
      .attr("w:footer", 708)
      .attr("w:gutter", 0)
      .close();
  xml.open("w:pgNumType").close();
  xml.open("w:docGrid").attr("w:linePitch", 360).close();
  xml.close();
}

}  // namespace qv::docx
