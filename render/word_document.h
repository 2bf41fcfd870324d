// The Word document: one A4 portrait page (one section) per rack, each with a
// title, an optional statistics line, the rack as a table of one row per U
// and a legend of the rack's device types. Everything is direct formatting.
//
// The package is written as a stream: word/document.xml goes through the XML
// writer straight into its deflated ZIP entry, rack by rack, so only the
// compressed file is ever held whole.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "docx/wordml.h"
#include "foundation/json.h"
#include "inventory/model.h"
#include "inventory/settings.h"
#include "ooxml/xml_writer.h"

namespace qv::docx {

// Colours in the format's form: six upper-case hexadecimal digits.
inline constexpr TextView TEXT_COLOR = u"1B2940";
inline constexpr TextView U_CELL_FILL = u"F1F5F9";
inline constexpr TextView kEmptySlotFill = u"F8FAFC";
inline constexpr TextView kNameRowFill = u"1B2C47";
inline constexpr TextView kSecondaryColor = u"64748B";
inline constexpr TextView kLabelColor = u"FFFFFF";
inline constexpr TextView kTitleColor = u"000000";

// Twips.
inline constexpr int kTableWidth = 10000;
inline constexpr int kUColumnWidth = 500;
inline constexpr int kDeviceColumnWidth = 9000;
inline constexpr int kNameRowHeight = 280;

// "#4f75db" → "4F75DB".
Text toDocxColor(TextView color);

enum class VerticalMerge { None, Restart, Continue };

struct CellParagraphOptions {
  TextView color = TEXT_COLOR;
  int size = 16;  // half-points
  bool bold = false;
  std::optional<int> lineHeight = std::nullopt;  // twips, exact; else max(160, 12 × size)
};
// One centred paragraph with one run of the text.
void cellParagraph(XmlWriter& xml, TextView text, const CellParagraphOptions& options = {});

struct TableCellOptions {
  TextView color = TEXT_COLOR;
  int size = 15;
  bool bold = false;
  std::optional<int> lineHeight = std::nullopt;
  VerticalMerge verticalMerge = VerticalMerge::None;
};
// One table cell: one cellParagraph per line of the text (split at line feeds).
void tableCell(XmlWriter& xml, TextView text, int width, TextView fill = u"FFFFFF",
               const TableCellOptions& options = {});

// min(250, floor(10800 / maxU)) twips.
int uRowHeight(int maxU);
// The widest label line: 1 per code point above U+00FF, 0.6 for the others; at least 1.
double lineWeight(const std::vector<Text>& lines);
// The label size of a device block of `units` U rows of `rowHeight` each.
int labelSize(int rowHeight, double units, const std::vector<Text>& lines);

// The markup of U rows without a label (empty slots, a device's lower
// units), made once per kind and kept for the rows of every rack.
class RackRowMarkup {
 public:
  struct Row {
    std::string head, middle, tail;  // head + number + middle + number + tail
  };
  const Row& row(int height, TextView fill, const TableCellOptions& options);

 private:
  struct Entry {
    int height;
    Text fill;
    TableCellOptions options;
    Row row;
  };
  std::deque<Entry> rows_;  // a deque: rows handed out stay where they are
};

// The rack table; the rack's device indexes refer to `devices`; `colors` is
// the settings' colour map (may be null); `rows` keeps row markup for the
// next tables (none: kept for this one).
void buildRackTable(XmlWriter& xml, const RackRecord& rack, const std::vector<DeviceRecord>& devices, int maxU,
                    const Json* colors, const DiagramSettings& settings, RackRowMarkup* rows = nullptr);

// word/document.xml
void writeDocument(XmlWriter& xml, const InventoryData& data, const DiagramSettings& settings);

// The .docx file. Raises InputError when the settings are invalid.
// `nowMillis` (milliseconds since 1970 UTC) stamps the document properties;
// by default the moment of the call.
std::vector<std::uint8_t> generateWordDocument(const InventoryData& data, const Json& settings,
                                               std::optional<std::int64_t> nowMillis = std::nullopt);

}  // namespace qv::docx

namespace qv {
using docx::generateWordDocument;
}
