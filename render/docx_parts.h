// The pieces of the Word package that its parts share: runs, paragraph
// properties, section properties, and one writer per part.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "inventory/model.h"
#include "inventory/settings.h"
#include "ooxml/xml_writer.h"
#include "render/docx_document.h"

namespace qv::docx {

inline constexpr const char* WORDML_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct RunFormat {
  TextView color;
  int size = 0;                             // half-points
  std::optional<bool> bold = std::nullopt;  // none: the run states no bold at all
};
// <w:r> with its properties and <w:t xml:space="preserve">, also when empty.
void writeRun(XmlWriter& xml, TextView text, const RunFormat& format);

struct ParagraphFormat {
  std::optional<int> before = std::nullopt, after = std::nullopt;
  std::optional<int> line = std::nullopt;  // exact
  bool centred = false;
};
// <w:pPr> with what the format sets; nothing at all when it sets nothing.
void writeParagraphProperties(XmlWriter& xml, const ParagraphFormat& format);

// What a writer writes, as a string: fixed pieces that every cell or run
// repeats are rendered once and then copied as markup.
std::string markupOf(const std::function<void(XmlWriter&)>& write);

// A4 portrait with the page margins; the second and later sections start on a new page.
void writeSectionProperties(XmlWriter& xml, bool nextPage);

// word/document.xml
void writeDocument(XmlWriter& xml, const InventoryData& data, const DiagramSettings& settings);
// word/settings.xml
void writeDocumentSettings(XmlWriter& xml);

struct CoreProperties {
  Text title, creator;
  std::string created, modified;  // W3CDTF
};
// docProps/core.xml
void writeCoreProperties(XmlWriter& xml, const CoreProperties& props);
// UTC with milliseconds: "2025-06-21T03:23:55.042Z".
std::string w3cdtfMillis(std::int64_t unixMillis);

}  // namespace qv::docx
