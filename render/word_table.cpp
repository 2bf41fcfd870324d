// The rack table of a Word page: the name row, then one row per U from the
// top of the rack down, with the device blocks merged vertically.
#include <algorithm>
#include <cmath>

#include "foundation/number_text.h"
#include "render/word_document.h"

namespace qv::docx {
namespace {

void writeBorder(XmlWriter& xml, std::string_view edge, const char* color) {
  xml.open(edge).attr("w:val", "single").attr("w:color", color).attr("w:sz", 4).close();
}

// CELL_BORDERS: every cell draws its own four edges in the grid colour.
void writeCellBorders(XmlWriter& xml) {
  static const std::string markup = markupOf([](XmlWriter& x) {
    x.open("w:tcBorders");
    for (std::string_view edge : {"w:top", "w:left", "w:bottom", "w:right"}) writeBorder(x, edge, "D9E2EC");
    x.close();
  });
  xml.raw(markup);
}

// The cell margins and the vertical centring that close every U-row cell's properties.
void writeCellMarginsAndAlignment(XmlWriter& xml) {
  static const std::string markup = markupOf([](XmlWriter& x) {
    x.open("w:tcMar");
    x.open("w:top").attr("w:type", "dxa").attr("w:w", 0).close();
    x.open("w:left").attr("w:type", "dxa").attr("w:w", 25).close();
    x.open("w:bottom").attr("w:type", "dxa").attr("w:w", 0).close();
    x.open("w:right").attr("w:type", "dxa").attr("w:w", 25).close();
    x.close();
    x.open("w:vAlign").attr("w:val", "center").close();
  });
  xml.raw(markup);
}

void writeWidth(XmlWriter& xml, std::string_view element, int width) {
  xml.open(element).attr("w:type", "dxa").attr("w:w", width).close();
}

void writeRowProperties(XmlWriter& xml, int height) {
  xml.open("w:trPr");
  xml.open("w:cantSplit").close();
  xml.open("w:trHeight").attr("w:val", height).attr("w:hRule", "atLeast").close();
  xml.close();
}

void writeTableProperties(XmlWriter& xml) {
  xml.open("w:tblPr");
  writeWidth(xml, "w:tblW", kTableWidth);
  xml.open("w:tblBorders");
  for (std::string_view edge : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"})
    writeBorder(xml, edge, "auto");
  xml.close();
  xml.open("w:tblLayout").attr("w:type", "fixed").close();
  xml.close();
  xml.open("w:tblGrid");
  for (int width : {kUColumnWidth, kDeviceColumnWidth, kUColumnWidth})
    xml.open("w:gridCol").attr("w:w", width).close();
  xml.close();
}

void writeNameRow(XmlWriter& xml, TextView name) {
  xml.open("w:tr");
  writeRowProperties(xml, kNameRowHeight);
  xml.open("w:tc").open("w:tcPr");
  writeWidth(xml, "w:tcW", kTableWidth);
  xml.open("w:gridSpan").attr("w:val", 3).close();
  writeCellBorders(xml);
  xml.open("w:shd").attr("w:fill", kNameRowFill).close();
  xml.open("w:vAlign").attr("w:val", "center").close();
  xml.close();  // w:tcPr
  // The name stays one run, line feeds and all.
  cellParagraph(xml, name, {.color = kLabelColor, .size = 20, .bold = true, .lineHeight = 240});
  xml.close();  // w:tc
  xml.close();  // w:tr
}

void writeUNumberCell(XmlWriter& xml, const Text& number) {
  tableCell(xml, number, kUColumnWidth, U_CELL_FILL, {.color = kSecondaryColor, .size = 14});
}

}  // namespace

Text toDocxColor(TextView color) {
  Text out(color.empty() ? color : color.substr(1));
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

void cellParagraph(XmlWriter& xml, TextView text, const CellParagraphOptions& o) {
  xml.open("w:p");
  writeParagraphProperties(
      xml, {.before = 0, .after = 0, .line = o.lineHeight.value_or(std::max(160, 12 * o.size)), .centred = true});
  writeRun(xml, text, {.color = o.color, .size = o.size, .bold = o.bold});
  xml.close();
}

void tableCell(XmlWriter& xml, TextView text, int width, TextView fill, const TableCellOptions& o) {
  xml.open("w:tc").open("w:tcPr");
  writeWidth(xml, "w:tcW", width);
  if (o.verticalMerge != VerticalMerge::None)
    xml.open("w:vMerge").attr("w:val", o.verticalMerge == VerticalMerge::Restart ? "restart" : "continue").close();
  writeCellBorders(xml);
  xml.open("w:shd").attr("w:fill", fill).close();
  writeCellMarginsAndAlignment(xml);
  xml.close();  // w:tcPr

  const CellParagraphOptions paragraph{.color = o.color, .size = o.size, .bold = o.bold, .lineHeight = o.lineHeight};
  std::size_t from = 0;
  for (;;) {
    std::size_t lf = text.find(u'\n', from);
    cellParagraph(xml, text.substr(from, lf == TextView::npos ? TextView::npos : lf - from), paragraph);
    if (lf == TextView::npos) break;
    from = lf + 1;
  }
  xml.close();  // w:tc
}

int uRowHeight(int maxU) { return maxU <= 0 ? 250 : std::min(250, 10800 / maxU); }

double lineWeight(const std::vector<Text>& lines) {
  double widest = 0;
  for (const Text& line : lines) {
    double w = 0;
    for (std::size_t i = 0; i < line.size();) w += nextCodePoint(line, i) > 0xFF ? 1 : 0.6;
    widest = std::max(widest, w);
  }
  return std::max(1.0, widest);
}

int labelSize(int rowHeight, double units, const std::vector<Text>& lines) {
  // In doubles: with no lines the height term is infinite and drops out.
  const double byHeight =
      std::floor((static_cast<double>(rowHeight) * units - 4) / (static_cast<double>(lines.size()) * 12));
  const double byWidth = std::floor(880 / lineWeight(lines));
  return static_cast<int>(std::max(1.0, std::min({15.0, byHeight, byWidth})));
}

namespace {

// One U row: its number in both outer cells, the device column between them.
void writeURow(XmlWriter& xml, int height, const Text& number, TextView label, TextView fill,
               const TableCellOptions& options) {
  xml.open("w:tr");
  writeRowProperties(xml, height);
  writeUNumberCell(xml, number);
  tableCell(xml, label, kDeviceColumnWidth, fill, options);
  writeUNumberCell(xml, number);
  xml.close();  // w:tr
}

// Stands for the U number while a row's markup is rendered; digits never contain it.
constexpr char16_t kNumberMark[] = u"\uE000";
constexpr std::string_view kNumberMarkUtf8 = "\xEE\x80\x80";

}  // namespace

// The markup of a row without a label, but for its U number: head + number +
// middle + number + tail, rendered by writeURow itself.
const RackRowMarkup::Row& RackRowMarkup::row(int height, TextView fill, const TableCellOptions& options) {
  for (const Entry& e : rows_)
    if (e.height == height && e.fill == fill && e.options.color == options.color && e.options.size == options.size &&
        e.options.bold == options.bold && e.options.lineHeight == options.lineHeight &&
        e.options.verticalMerge == options.verticalMerge)
      return e.row;
  std::string markup;
  {
    XmlWriter xml(markup);
    xml.escapeAllQuotes();
    writeURow(xml, height, kNumberMark, TextView(), fill, options);
    xml.finish();
  }
  Entry e{height, Text(fill), options, {}};
  const std::size_t first = markup.find(kNumberMarkUtf8);
  const std::size_t second = markup.find(kNumberMarkUtf8, first + kNumberMarkUtf8.size());
  e.row.head = markup.substr(0, first);
  e.row.middle = markup.substr(first + kNumberMarkUtf8.size(), second - first - kNumberMarkUtf8.size());
  e.row.tail = markup.substr(second + kNumberMarkUtf8.size());
  rows_.push_back(std::move(e));
  return rows_.back().row;
}

void buildRackTable(XmlWriter& xml, const RackRecord& rack, const std::vector<DeviceRecord>& devices, int maxU,
                    const Json* colors, const DiagramSettings& settings, RackRowMarkup* rows) {
  RackRowMarkup own;
  RackRowMarkup& markup = rows ? *rows : own;
  xml.open("w:tbl");
  writeTableProperties(xml);
  writeNameRow(xml, rack.name);

  // The first device of the rack's list that covers each U; page data need
  // not be in range, so positions are clipped to the rack.
  std::vector<const DeviceRecord*> cover(static_cast<std::size_t>(std::max(maxU, 0)) + 1, nullptr);
  for (std::size_t index : rack.devices) {
    const DeviceRecord& d = devices.at(index);
    const int lo = std::max(d.start, 1), hi = std::min(d.end, maxU);
    for (int u = lo; u <= hi; ++u)
      if (!cover[u]) cover[u] = &d;
  }

  const int height = uRowHeight(maxU);
  for (int u = maxU; u >= 1; --u) {
    const DeviceRecord* d = cover[u];
    const bool top = d && d->end == u;
    const Text fill = d ? toDocxColor(colorForType(d->type, colors)) : Text(kEmptySlotFill);
    const VerticalMerge merge = !d || d->end == d->start ? VerticalMerge::None
                                : top                    ? VerticalMerge::Restart
                                                         : VerticalMerge::Continue;
    Text label;
    int size = 15;
    if (top) {
      const std::vector<Text> lines = deviceLabelLines(*d, settings.descriptionMode);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) label.push_back(u'\n');
        label += lines[i];
      }
      // In doubles: a page's record may start far below the rack.
      size = labelSize(height, static_cast<double>(d->end) - d->start + 1, lines);
    }
    const TableCellOptions options{.color = d ? kLabelColor : TEXT_COLOR,
                                   .size = size,
                                   .bold = d != nullptr,
                                   .lineHeight = 12 * size,
                                   .verticalMerge = merge};
    const Text number = numberToText(u);
    if (top) {
      writeURow(xml, height, number, label, fill, options);
      continue;
    }
    // Most rows are empty slots or the lower units of a device: copied.
    const RackRowMarkup::Row& row = markup.row(height, fill, options);
    const std::string digits = toUtf8(number);
    xml.raw(row.head).raw(digits).raw(row.middle).raw(digits).raw(row.tail);
  }
  xml.close();  // w:tbl
}

}  // namespace qv::docx
