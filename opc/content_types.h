// The content-types part ([Content_Types].xml): the type of every part of
// the package.
#pragma once

#include <string>
#include <vector>

#include "ooxml/xml_writer.h"

namespace qv::opc {

namespace content {
// Values for the type fields of ContentTypes. writeContentTypes writes whatever string it is
// given, so these constants are what callers pass for the parts they put in the package.
inline constexpr const char* kRelationships = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr const char* kXml = "application/xml";
inline constexpr const char* kVml = "application/vnd.openxmlformats-officedocument.vmlDrawing";
inline constexpr const char* kWorkbook = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr const char* kWorksheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr const char* kStyles = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr const char* kSharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr const char* kTheme = "application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr const char* kComments = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
inline constexpr const char* kCoreProperties = "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr const char* kExtendedProperties =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
}  // namespace content

// Defaults give a type to every part whose name ends in an extension, and overrides give one named
// part its own type. writeContentTypes writes all defaults, then all overrides, each in vector
// order, and does not check for duplicates.
struct ContentTypes {
  struct Default {
    std::string extension, type;
  };
  struct Override {
    std::string part, type;  // part name with its leading "/"
  };
  std::vector<Default> defaults;
  std::vector<Override> overrides;
};

void writeContentTypes(XmlWriter& xml, const ContentTypes& types);

}  // namespace qv::opc
