// The .docx package: content types and relationships first, then the main
// document streamed into its deflated entry, then settings and properties.
#include <chrono>
#include <string>

#include "inventory/languages.h"
#include "ooxml/zip_writer.h"
#include "opc/content_types.h"
#include "opc/doc_props.h"
#include "opc/relationships.h"
#include "render/word_document.h"

namespace qv::docx {
namespace {

// Given to /word/document.xml as an override, since the .xml default would not mark it as the main
// document.
constexpr const char* kDocumentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr const char* kSettingsType = "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
// Links word/settings.xml from the main document's own relationships part.
constexpr const char* kSettingsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";

// The .rels and .xml defaults cover every part by extension; the overrides give the three XML
// parts their specific types.
opc::ContentTypes contentTypes() {
  opc::ContentTypes t;
  t.defaults.push_back({"rels", opc::content::kRelationships});
  t.defaults.push_back({"xml", opc::content::kXml});
  t.overrides.push_back({"/word/document.xml", kDocumentType});
  t.overrides.push_back({"/word/settings.xml", kSettingsType});
  t.overrides.push_back({"/docProps/core.xml", opc::content::kCoreProperties});
  return t;
}

// The inner block destroys the writer, whose callback writes into the entry, before endEntry
// closes that entry.
void writePart(ZipWriter& zip, const char* name, const std::function<void(XmlWriter&)>& body) {
  zip.beginEntry(name);
  {
    XmlWriter xml([&](std::string_view bytes) { zip.write(bytes); });
    xml.escapeAllQuotes();
    body(xml);
    xml.finish();
  }
  zip.endEntry();
}

// Used only when the caller gives no timestamp.
std::int64_t nowUnixMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::vector<std::uint8_t> generateWordDocument(const InventoryData& data, const Json& settings,
                                               std::optional<std::int64_t> nowMillis) {
  // Invalid settings throw before any ZIP entry is started.
  requireValidSettings(settings);
  const DiagramSettings s = readSettings(settings);
  // One timestamp serves as both created and modified time.
  const std::string now = opc::w3cdtfMillis(nowMillis.value_or(nowUnixMillis()));

  ZipWriter zip;
  writePart(zip, "[Content_Types].xml", [](XmlWriter& xml) { opc::writeContentTypes(xml, contentTypes()); });
  writePart(zip, "_rels/.rels", [](XmlWriter& xml) {
    opc::writeRelationships(xml, {{"rId1", opc::rel::kOfficeDocument, "word/document.xml", false},
                                   {"rId2", opc::rel::kCoreProperties, "docProps/core.xml", false}});
  });
  // The main document streams rack by rack into its deflated entry, so only compressed bytes are
  // held.
  writePart(zip, "word/document.xml", [&](XmlWriter& xml) { writeDocument(xml, data, s); });
  // This rId1 is scoped to the document part and does not clash with the package's rId1.
  writePart(zip, "word/_rels/document.xml.rels", [](XmlWriter& xml) {
    opc::writeRelationships(xml, {{"rId1", kSettingsRel, "settings.xml", false}});
  });
  writePart(zip, "word/settings.xml", [](XmlWriter& xml) { writeDocumentSettings(xml); });
  writePart(zip, "docProps/core.xml", [&](XmlWriter& xml) {
    // The title and creator follow the settings' language; the revision is always "1".
    opc::writeCoreProperties(xml, {.title = translate(u"机房机柜图", s.language),
                                   .creator = translate(u"Quorvane", s.language),
                                   .lastModifiedBy = u"Un-named",
                                   .revision = "1",
                                   .created = now,
                                   .modified = now});
  });
  return zip.finish();
}

}  // namespace qv::docx
