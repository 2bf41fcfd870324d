// word/settings.xml: the page background shows, one header for odd and even
// pages, and the layout rules of the current Word version (compatibility
// mode 15), so no older-version quirks apply.
#include "docx/wordml.h"

namespace qv::docx {

void writeDocumentSettings(XmlWriter& xml) {
  xml.declaration();
  xml.open("w:settings").attr("xmlns:w", kWordmlNs);
  xml.open("w:displayBackgroundShape").close();
  xml.open("w:evenAndOddHeaders").attr("w:val", "false").close();
  xml.open("w:compat")
      .open("w:compatSetting")
      .attr("w:name", "compatibilityMode")
      .attr("w:uri", "http://schemas.microsoft.com/office/word")
      .attr("w:val", "15")
      .close()
      .close();
  xml.close();
}

}  // namespace qv::docx
