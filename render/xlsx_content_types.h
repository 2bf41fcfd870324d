// The content-types part ([Content_Types].xml): the type of every part of
// the package.
#pragma once

#include <string>
#include <vector>

#include "ooxml/xml_writer.h"

namespace qv::xlsx {

namespace content {
// Types for [Content_Types].xml: relationships and xml act as extension defaults, vml as a default
// only when some sheet has notes, the rest as per-part overrides.
inline constexpr const char* relationships = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr const char* xml = "application/xml";
inline constexpr const char* vml = "application/vnd.openxmlformats-officedocument.vmlDrawing";
inline constexpr const char* workbook = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr const char* worksheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr const char* styles = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr const char* sharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr const char* theme = "application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr const char* comments = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
inline constexpr const char* coreProperties = "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr const char* extendedProperties =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
}  // namespace content

// An override names one part and takes precedence over the default for that part's extension.
struct ContentTypes {
  struct Default {
    // The extension carries no dot, e.g. "rels".
    std::string extension, type;
  };
  struct Override {
    std::string part, type;  // part name with its leading "/"
  };
  std::vector<Default> defaults;
  std::vector<Override> overrides;
};

// Each package writes this part first, so the whole list must be known before any sheet is
// written.
void writeContentTypes(XmlWriter& xml, const ContentTypes& types);

}  // namespace qv::xlsx
