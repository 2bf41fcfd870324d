// The document-property parts: core properties (docProps/core.xml: creator,
// last editor, times) and extended, application properties
// (docProps/app.xml: application, sheet titles).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "ooxml/xml_writer.h"

namespace qv::opc {

// What is absent is not written: the workbooks state no title or revision,
// the Word document both.
struct CoreProperties {
  std::optional<Text> title;
  Text creator;
  Text lastModifiedBy;
  std::optional<std::string> revision;
  std::string created;  // W3CDTF, "2025-06-21T03:23:55Z" (or with milliseconds)
  std::string modified;
};

struct AppProperties {
  Text application = u"Quorvane";
  std::string appVersion;             // omitted when empty
  Text partsHeading = u"Worksheets";  // heading of the titles of parts
  std::vector<Text> sheetTitles;
  bool company = false;  // write an empty company field
};

// The time in UTC as year-month-day, "T", hours:minutes:seconds and "Z".
std::string w3cdtf(std::int64_t unixSeconds);
std::int64_t currentUnixSeconds();
// The same with milliseconds: "2025-06-21T03:23:55.042Z".
std::string w3cdtfMillis(std::int64_t unixMillis);

void writeCoreProperties(XmlWriter& xml, const CoreProperties& props);
void writeAppProperties(XmlWriter& xml, const AppProperties& props);

}  // namespace qv::opc
