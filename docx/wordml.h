// The pieces of the Word format that its parts share: runs, paragraph
// properties, section properties, and the settings part. The package parts
// Word shares with the workbooks are in opc/.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/text.h"
#include "ooxml/xml_writer.h"

namespace qv::docx {

// Twips: A4 portrait.
inline constexpr int kPageWidth = 11906;
inline constexpr int kPageHeight = 16838;
inline constexpr const char* kFont = "Microsoft YaHei";

inline constexpr const char* kWordmlNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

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

// word/settings.xml
void writeDocumentSettings(XmlWriter& xml);

}  // namespace qv::docx
