// Relationship parts (_rels/.rels, xl/_rels/workbook.xml.rels,
// xl/worksheets/_rels/sheetN.xml.rels): which part refers to which.
#pragma once

#include <string>
#include <vector>

#include "ooxml/xml_writer.h"

namespace qv::opc {

// The namespace of the r:id attributes by which a part refers to the parts
// its relationships name.
inline constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

namespace rel {
inline constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr const char* kExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr const char* kWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr const char* kStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr const char* kSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr const char* kTheme = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr const char* kComments = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
inline constexpr const char* kVmlDrawing =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";
inline constexpr const char* kHyperlink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
}  // namespace rel

struct Relationship {
  std::string id;      // "rId1"
  std::string type;    // one of rel::*
  std::string target;  // relative part name, or an address when external
  bool external = false;
};

void writeRelationships(XmlWriter& xml, const std::vector<Relationship>& relationships);

}  // namespace qv::opc
