// docProps/core.xml: title, creator, last editor, revision and the moment of
// generation.
#include <cstdio>

#include "docx/wordml.h"
#include "opc/doc_props.h"

namespace qv::docx {

// Floor division keeps millis in 0..999 for times before 1970 too: -1500 gives seconds = -((1500 +
// 999) / 1000) = -2 and millis = -1500 + 2000 = 500, so the text ends ".500Z" on the second
// before.
std::string w3cdtfMillis(std::int64_t unixMillis) {
  std::int64_t seconds = unixMillis >= 0 ? unixMillis / 1000 : -((-unixMillis + 999) / 1000);
  int millis = static_cast<int>(unixMillis - seconds * 1000);
  std::string s = opc::w3cdtf(seconds);  // ends in "Z"
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%03dZ", millis);
  // The "Z" is removed here and written again after the milliseconds, which gives ".%03dZ" at the
  // end.
  s.pop_back();
  return s + buf;
}

// The last editor and revision are fixed literals, not taken from p. The xsi:type attribute marks
// created and modified as W3CDTF, but their text is written exactly as given and is not formatted
// here.
void writeCoreProperties(XmlWriter& xml, const CoreProperties& p) {
  xml.declaration();
  xml.open("cp:coreProperties");
  xml.attr("xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
  xml.attr("xmlns:dc", "http://purl.org/dc/elements/1.1/");
  xml.attr("xmlns:dcterms", "http://purl.org/dc/terms/");
  xml.attr("xmlns:dcmitype", "http://purl.org/dc/dcmitype/");
  xml.attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  xml.element("dc:title", p.title);
  xml.element("dc:creator", p.creator);
  xml.element("cp:lastModifiedBy", "Un-named");
  xml.element("cp:revision", "1");
  xml.open("dcterms:created").attr("xsi:type", "dcterms:W3CDTF").text(p.created).close();
  xml.open("dcterms:modified").attr("xsi:type", "dcterms:W3CDTF").text(p.modified).close();
  // This closes cp:coreProperties, because each inner element is closed by its own chained close.
  xml.close();
}

}  // namespace qv::docx
