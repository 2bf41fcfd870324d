/*
 * Builds the Excel workbook of the diagram. The first sheet draws each rack as a column with one
 * row per U, with each device block merged across its units; the second sheet lists every device.
 * generateExcelDiagram runs every check first: settings, cell text lengths, U ranges and overlaps
 * (through Occupancy), and the worksheet row limit. Invalid input therefore throws before any
 * package exists. DiagramSheet then writes the title, summary, legend and rack rows in that order,
 * asking the shared Occupancy to load one row of racks at a time. The details sheet follows, and
 * the package bytes are returned.
 */
#include "render/excel_diagram.h"

#include <algorithm>
#include <stdexcept>

#include "inventory/languages.h"
#include "inventory/names.h"
#include "inventory/workbook_styles.h"
#include "xlsx/package_writer.h"

namespace qv {
namespace {

using xlsx::Alignment;
using xlsx::CellFormat;
using xlsx::HorizontalAlign;
using xlsx::Range;
using xlsx::VerticalAlign;

constexpr double kTitleHeight = 36, kSummaryHeight = 23, kLegendHeight = 24, kRackNameHeight = 27, kStatsHeight = 21,
                 kUnitHeight = 23, kDetailsHeaderHeight = 28, kDetailsRowHeight = 24;

const Alignment kCentred{HorizontalAlign::Center, VerticalAlign::Center, false};
const Alignment kVerticallyCentred{HorizontalAlign::None, VerticalAlign::Center, false};

struct DetailsColumn {
  const char16_t* canonical;
  double width;
};
// The details sheet's column order. writeDetailsSheet takes widths and headers from this table by
// position but writes values into columns 1 to 9 by hand, so the two must change together.
constexpr DetailsColumn kDetailsColumns[] = {
    {u"机柜名称", 18}, {u"设备名称", 24}, {u"设备类型", 18}, {u"开始U位", 12},  {u"结束U位", 12},
    {u"型号", 22},     {u"序列号", 25},   {u"设备说明", 42}, {u"原表行号", 12},
};

// The arguments are the top-left row and column, then the bottom-right row and column. For
// example, cells(1, 1, 1, 9) is the header row across nine columns.
Range cells(std::uint32_t row, std::uint32_t firstCol, std::uint32_t lastRow, std::uint32_t lastCol) {
  return Range{{row, firstCol}, {lastRow, lastCol}};
}

CellFormat format(xlsx::Font font, Alignment alignment = {}) {
  CellFormat f;
  f.font = std::move(font);
  f.alignment = alignment;
  return f;
}

// Lines are joined with newlines and no trailing newline; an empty list gives the empty text.
Text joinLines(const std::vector<Text>& lines) {
  Text out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back(u'\n');
    out += lines[i];
  }
  return out;
}

Text number(double n) { return placeholderNumber(n); }

std::string utf8(const Text& t) { return toUtf8(t); }

// Which device stands on every U of a rack. The whole inventory is checked
// once, against the rack height and against each rack's other devices, before
// anything is written; the slots are then filled one row of racks at a time.
class Occupancy {
 public:
  // Sentinel for a free U in the 32-bit slot arrays, both in the scratch rack and in slots_.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  // Validates each rack in turn with one scratch array of maxU slots, which is refilled with
  // kEmpty for every rack. place throws on the first bad index, range or overlap, so a constructed
  // Occupancy means every rack's devices fit and are disjoint. A device index listed twice in one
  // rack collides with itself and is reported as an overlap.
  Occupancy(const InventoryData& data, int maxU, Language lang) : data_(data), maxU_(maxU) {
    std::vector<std::uint32_t> rack(static_cast<std::size_t>(maxU));
    for (std::size_t k = 0; k < data.racks.size(); ++k) {
      std::fill(rack.begin(), rack.end(), kEmpty);
      // In inventory order, so an overlap names the later row, as the reader does.
      std::vector<std::size_t> order = data.racks[k].devices;
      // Sorting a copy leaves the rack's own device list untouched. With ascending indices, the
      // device placed second is the one that finds the collision, and the message also names the
      // occupant's row.
      std::sort(order.begin(), order.end());
      for (std::size_t index : order) place(rack.data(), k, index, lang);
    }
  }

  // Fills the slots of racks first .. end - 1 (one row of racks).
  void load(std::size_t first, std::size_t end) {
    first_ = first;
    // Unlike the constructor, load does no checks; it relies on every range and index having been
    // validated already.
    slots_.assign((end - first) * static_cast<std::size_t>(maxU_), kEmpty);
    for (std::size_t k = first; k < end; ++k)
      for (std::size_t index : data_.racks[k].devices) {
        const DeviceRecord& d = data_.devices[index];
        for (int u = d.start; u <= d.end; ++u)
          slots_[(k - first) * maxU_ + (u - 1)] = static_cast<std::uint32_t>(index);
      }
  }
  // rack must lie in the loaded range and u in 1..maxU. For example, with maxU 42 and first 3,
  // at(4, 1) reads slot 42.
  std::uint32_t at(std::size_t rack, int u) const { return slots_[(rack - first_) * maxU_ + (u - 1)]; }

 private:
  void place(std::uint32_t* rack, std::size_t k, std::size_t index, Language lang) const {
    // Checks in this order: index in range, then 1 ≤ start ≤ end ≤ maxU, then each U free. The
    // messages are translated and carry the device's source row.
    if (index >= data_.devices.size()) throw std::runtime_error("rack refers to a device that does not exist");
    const DeviceRecord& d = data_.devices[index];
    if (d.start < 1 || d.start > d.end || d.end > maxU_) {
      throw std::runtime_error(
          utf8(translate(u"第 {row} 行：U 位范围 {start}–{end} 无效，需满足 1 ≤ 开始 ≤ 结束 ≤ {u}。", lang,
                         {{u"row", number(d.sourceRow)},
                          {u"start", number(d.start)},
                          {u"end", number(d.end)},
                          {u"u", number(maxU_)}})));
    }
    for (int u = d.start; u <= d.end; ++u) {
      std::uint32_t& slot = rack[u - 1];
      if (slot != kEmpty) {
        throw std::runtime_error(
            utf8(translate(u"第 {row} 行：{rack} 的 U{start}–U{end} 与第 {rows} 行设备重叠。", lang,
                           {{u"row", number(d.sourceRow)},
                            {u"rack", data_.racks[k].name},
                            {u"start", number(d.start)},
                            {u"end", number(d.end)},
                            {u"rows", number(data_.devices[slot].sourceRow)}})));
      }
      slot = static_cast<std::uint32_t>(index);
    }
  }

  const InventoryData& data_;
  int maxU_;
  std::size_t first_ = 0;
  std::vector<std::uint32_t> slots_;
};

class DiagramSheet {
 public:
  // Registers the formats that all racks share once and keeps their style indices. Per-type legend
  // formats and per-device block formats are added later, as they are written.
  DiagramSheet(xlsx::XlsxPackage& pkg, const InventoryData& data, const DiagramSettings& s, const DiagramLayout& layout,
               Occupancy& occupancy)
      : pkg_(pkg), data_(data), s_(s), lay_(layout), occupancy_(occupancy), lang_(s.language) {
    xlsx::StyleSheet& st = pkg.styles();
    title_ = st.add(format(cellFont(true, u"14233C", 19), {HorizontalAlign::None, VerticalAlign::Center, false}));
    summary_ = st.add(format(cellFont(false, u"64748B", 10)));
    heading_ = st.add(format(cellFont(true, u"233858", 11)));
    CellFormat rackName = format(cellFont(true, u"FFFFFF", 11), kCentred);
    rackName.fill = solidFill(u"#1B2C47");
    rackName_ = st.add(rackName);
    stats_ = st.add(format(cellFont(false, u"617087", 9), kCentred));
    CellFormat unit = format(cellFont(false, u"8190A5", 9), kCentred);
    unit.fill = solidFill(u"#F1F5F9");
    unit.border = thinBorder();
    unit_ = st.add(unit);
    CellFormat slot;
    slot.fill = solidFill(u"#F8FAFC");
    slot.border = thinBorder();
    slot_ = st.add(slot);
  }

  void write() {
    xlsx::WorksheetWriter& sheet = pkg_.beginSheet(sheetLayout());
    sheet_ = &sheet;
    writeTitle();
    writeSummary();
    writeLegend();
    // Rack rows step by P. With 7 racks and P 3 the ranges are [0,3), [3,6) and [6,7), so the last
    // row holds one rack.
    for (std::size_t first = 0; first < data_.racks.size(); first += static_cast<std::size_t>(lay_.P))
      writeRackRow(first, std::min(data_.racks.size(), first + static_cast<std::size_t>(lay_.P)));
    sheet.pageSetup({9, xlsx::Orientation::Landscape, 1, 0});
    pkg_.endSheet();
  }

 private:
  // Each rack position takes four columns: unit number, slot, unit number and gap. Widths are set
  // only for min(R, P) positions, and a gap column only when it lies within L. With P 3, columns 1
  // to 11 get widths and column 12 does not.
  xlsx::SheetLayout sheetLayout() const {
    xlsx::SheetLayout layout;
    layout.fitToPage = true;
    layout.view.showGridLines = false;
    const int positions = std::min(lay_.R, lay_.P);
    for (int p = 0; p < positions; ++p) {
      const auto c = static_cast<std::uint32_t>(4 * p + 1);
      layout.columns.push_back({c, c, 3.5});
      layout.columns.push_back({c + 1, c + 1, 29});
      layout.columns.push_back({c + 2, c + 2, 3.5});
      if (static_cast<int>(c) + 3 <= lay_.L) layout.columns.push_back({c + 3, c + 3, 4});
    }
    return layout;
  }

  // A value in the top-left cell and the same format in every cell of the range.
  // Every text of the diagram sheet is for display only: one too long for a
  // cell is cut (the details sheet keeps the data whole).
  void mergedText(std::uint32_t row, std::uint32_t firstCol, std::uint32_t lastCol, TextView value,
                  std::uint32_t style) {
    sheet_->text(firstCol, xlsx::fitCellText(value), style);
    // The other cells get the same style as blanks, so fill and borders cover the whole merged
    // range. A single-column range is not merged.
    for (std::uint32_t c = firstCol + 1; c <= lastCol; ++c) sheet_->blank(c, style);
    if (lastCol > firstCol) sheet_->merge(cells(row, firstCol, row, lastCol));
  }

  void writeTitle() {
    sheet_->beginRow(1, kTitleHeight);
    mergedText(1, 1, static_cast<std::uint32_t>(lay_.L), translate(u"机房机柜图", lang_), title_);
  }

  void writeSummary() {
    sheet_->beginRow(2, kSummaryHeight);
    Text summary = translate(u"{racks} 个机柜  ·  {devices} 台设备  ·  每柜 {u}U", lang_,
                             {{u"racks", number(lay_.R)},
                              {u"devices", number(static_cast<double>(data_.devices.size()))},
                              {u"u", number(lay_.U)}});
    mergedText(2, 1, static_cast<std::uint32_t>(lay_.L), summary, summary_);
  }

  void writeLegend() {
    sheet_->beginRow(4);
    sheet_->text(1, translate(u"设备类型图例", lang_), heading_);
    for (std::size_t k = 0; k < data_.types.size(); ++k) {
      // A new legend row starts with every P-th type, so P types share a row. Each entry is merged
      // over the first three columns of its position and gets its own format coloured by type.
      if (k % lay_.P == 0) sheet_->beginRow(lay_.legendRow(k), kLegendHeight);
      const Text& type = data_.types[k];
      CellFormat entry = format(cellFont(true, u"FFFFFF", 10), kCentred);
      entry.fill = solidFill(colorForType(type, &s_.colors));
      const std::uint32_t c = lay_.column(k);
      mergedText(lay_.legendRow(k), c, c + 2, displayType(type, lang_), pkg_.styles().add(entry));
    }
  }

  // A new format per device, since its font size and fill depend on the device.
  std::uint32_t blockStyle(const DeviceRecord& d, double size) {
    CellFormat block = format(cellFont(true, u"FFFFFF", size), {HorizontalAlign::Center, VerticalAlign::Center, true});
    block.fill = solidFill(colorForType(d.type, &s_.colors));
    block.border = thinBorder();
    return pkg_.styles().add(block);
  }

  // Writes the name row, the stats row when H is 2, then one row per U from U down to 1, so the
  // top sheet row shows the highest unit. A device's top cell is reached at u == end: it writes
  // the label, merges down over the device's units and records its style in styleOf. The device's
  // lower cells reuse that style as blanks. Because the loop runs downwards, styleOf is always set
  // before those cells are reached.
  void writeRackRow(std::size_t first, std::size_t end) {
    const std::uint32_t nameRow = lay_.nameRow(first);
    sheet_->beginRow(nameRow, kRackNameHeight);
    for (std::size_t k = first; k < end; ++k) {
      const std::uint32_t c = lay_.column(k);
      mergedText(nameRow, c, c + 2, data_.racks[k].name, rackName_);
    }
    if (lay_.H == 2) {
      sheet_->beginRow(nameRow + 1, kStatsHeight);
      for (std::size_t k = first; k < end; ++k) {
        Text stats =
            translate(u"{n} 台设备 · {u}U", lang_,
                      {{u"n", number(static_cast<double>(data_.racks[k].devices.size()))}, {u"u", number(lay_.U)}});
        sheet_->text(lay_.column(k) + 1, stats, stats_);
      }
    }
    // Holds slots for this row of racks only, so memory is racks per row times maxU.
    occupancy_.load(first, end);
    // Block formats of this row of racks, made when their top cell is written.
    std::vector<std::uint32_t> styleOf(end - first);
    for (int u = lay_.U; u >= 1; --u) {
      const std::uint32_t row = lay_.uRow(first, u);
      sheet_->beginRow(row, kUnitHeight);
      for (std::size_t k = first; k < end; ++k) {
        const std::uint32_t c = lay_.column(k);
        sheet_->number(c, u, unit_);
        const std::uint32_t index = occupancy_.at(k, u);
        if (index == Occupancy::kEmpty) {
          sheet_->blank(c + 1, slot_);
        } else {
          const DeviceRecord& d = data_.devices[index];
          if (u == d.end)
            styleOf[k - first] = writeBlockTop(d, row, c + 1);
          else
            sheet_->blank(c + 1, styleOf[k - first]);
        }
        sheet_->number(c + 2, u, unit_);
      }
    }
  }

  // Example: a device from 10 to 12 whose top is on sheet row r merges rows r to r+2 in the slot
  // column; a one-U device is not merged. The note uses the same condition as anyNote, which sets
  // the diagram sheet's flag in the package plan, so keep the two conditions alike.
  std::uint32_t writeBlockTop(const DeviceRecord& d, std::uint32_t row, std::uint32_t col) {
    const std::vector<Text> lines = deviceLabelLines(d, s_.descriptionMode);
    const std::uint32_t style = blockStyle(d, deviceFontSize(d.end - d.start + 1, lines));
    if (lines.empty())
      sheet_->blank(col, style);
    else
      sheet_->text(col, xlsx::fitCellText(joinLines(lines)), style);
    if (d.end > d.start) sheet_->merge(cells(row, col, row + static_cast<std::uint32_t>(d.end - d.start), col));
    if (s_.descriptionMode == DescriptionMode::Comment && !d.description.empty())
      sheet_->note({row, col, d.description});
    return style;
  }

  xlsx::XlsxPackage& pkg_;
  const InventoryData& data_;
  const DiagramSettings& s_;
  const DiagramLayout& lay_;
  Occupancy& occupancy_;
  Language lang_;
  xlsx::WorksheetWriter* sheet_ = nullptr;
  std::uint32_t title_ = 0, summary_ = 0, heading_ = 0, rackName_ = 0, stats_ = 0, unit_ = 0, slot_ = 0;
};

// Writes one row per device, in inventory order from row 2, under a frozen header row that carries
// the auto-filter. Texts are written whole, not cut with fitCellText, because requireDetailsFit
// has already refused any that would not fit. Each type cell gets its own format coloured by type.
void writeDetailsSheet(xlsx::XlsxPackage& pkg, const InventoryData& data, const DiagramSettings& s) {
  const Language lang = s.language;
  xlsx::SheetLayout layout;
  layout.view.frozenFirstRow = true;
  std::uint32_t c = 1;
  for (const auto& col : kDetailsColumns) {
    layout.columns.push_back({c, c, col.width});
    ++c;
  }
  xlsx::StyleSheet& st = pkg.styles();
  CellFormat header = format(cellFont(true, u"FFFFFF", 10), kVerticallyCentred);
  header.fill = solidFill(u"#1B2C47");
  const std::uint32_t headerStyle = st.add(header);
  const std::uint32_t cellStyle = st.add(format(cellFont(), {HorizontalAlign::None, VerticalAlign::Center, true}));

  xlsx::WorksheetWriter& sheet = pkg.beginSheet(layout);
  sheet.beginRow(1, kDetailsHeaderHeight);
  c = 1;
  for (const auto& col : kDetailsColumns) sheet.text(c++, displayHeader(col.canonical, lang), headerStyle);

  for (std::size_t i = 0; i < data.devices.size(); ++i) {
    const DeviceRecord& d = data.devices[i];
    CellFormat type = format(cellFont(true, u"FFFFFF", 10), {HorizontalAlign::None, VerticalAlign::Center, true});
    type.fill = solidFill(colorForType(d.type, &s.colors));
    sheet.beginRow(static_cast<std::uint32_t>(i + 2), kDetailsRowHeight);
    sheet.text(1, d.rack, cellStyle);
    sheet.text(2, d.name, cellStyle);
    sheet.text(3, displayType(d.type, lang), st.add(type));
    sheet.number(4, d.start, cellStyle);
    sheet.number(5, d.end, cellStyle);
    sheet.text(6, d.model, cellStyle);
    sheet.text(7, d.serial, cellStyle);
    sheet.text(8, d.description, cellStyle);
    sheet.number(9, d.sourceRow, cellStyle);
  }
  sheet.autoFilter(cells(1, 1, 1, 9));
  pkg.endSheet();
}

// Only devices listed in some rack count, since only those get blocks. Out-of-range indices are
// skipped here because Occupancy rejects them before any sheet is written.
bool anyNote(const InventoryData& data, const DiagramSettings& s) {
  if (s.descriptionMode != DescriptionMode::Comment) return false;
  for (const RackRecord& rack : data.racks)
    for (std::size_t index : rack.devices)
      if (index < data.devices.size() && !data.devices[index].description.empty()) return true;
  return false;
}

}  // namespace

// Example: perRow 3, maxU 42, 7 types and stats shown give L = 11, G = ceil(7/3) = 3, F = 9, H = 2
// and S = 47. G is at least 1 even when there are no types.
DiagramLayout DiagramLayout::of(const InventoryData& data, const DiagramSettings& s) {
  DiagramLayout l;
  l.P = s.perRow;
  l.U = s.maxU;
  l.T = static_cast<int>(data.types.size());
  l.R = static_cast<int>(data.racks.size());
  l.L = 4 * l.P - 1;
  l.G = std::max(1, (l.T + l.P - 1) / l.P);
  l.F = 6 + l.G;
  l.H = s.showRackStats ? 2 : 1;
  l.S = l.U + l.H + 3;
  return l;
}

// Continuing the example with 7 racks: there are 3 rows of racks, so the last row is 9 + 3·47 − 2
// = 148. The arithmetic is done in 64 bits before the cast.
std::uint32_t DiagramLayout::printLastRow() const {
  const std::int64_t rackRows = (static_cast<std::int64_t>(R) + P - 1) / P;
  return static_cast<std::uint32_t>(F + rackRows * S - 2);
}

double deviceFontSize(int units, const std::vector<Text>& lines) {
  const double divisor = static_cast<double>(lines.size()) * 1.2;
  const double heightTerm = (units * 23.0 - 4) / divisor;
  double widest = 0;
  for (const Text& line : lines) {
    double width = 0;
    for (std::size_t i = 0; i < line.size();) width += nextCodePoint(line, i) > 0xFF ? 1 : 0.6;
    widest = std::max(widest, width);
  }
  if (widest < 1) widest = 1;
  return std::min({9.0, heightTerm, 145 / widest});
}

namespace {

// The details sheet holds the user's data, so a text too long for a cell is
// refused, never cut. Imports refuse such cells already; this guards data
// that came from elsewhere (a page's own records).
void requireDetailsFit(const InventoryData& data, Language lang) {
  // Checks the six texts the details sheet writes, with the type as it will be displayed. All
  // issues are gathered and thrown together as one InputError, and the scan stops once capIssues
  // returns true.
  std::vector<Text> issues;
  for (const DeviceRecord& d : data.devices) {
    const std::pair<Text, const char16_t*> fields[] = {{d.rack, u"机柜名称"}, {d.name, u"设备名称"},
                                                       {displayType(d.type, lang), u"设备类型"}, {d.model, u"型号"},
                                                       {d.serial, u"序列号"}, {d.description, u"设备说明"}};
    for (const auto& [text, column] : fields)
      if (!xlsx::fitsCell(text))
        issues.push_back(translate(u"第 {row} 行：{name}超过 32767 个字符，Excel 单元格无法保存。", lang,
                                   {{u"row", number(d.sourceRow)}, {u"name", displayHeader(column, lang)}}));
    if (capIssues(issues, lang)) break;
  }
  if (!issues.empty()) throw InputError(std::move(issues));
}

}  // namespace

std::vector<std::uint8_t> generateExcelDiagram(const InventoryData& data, const Json& settingsJson) {
  requireValidSettings(settingsJson);
  const DiagramSettings s = readSettings(settingsJson);
  const Language lang = s.language;
  requireDetailsFit(data, lang);
  const DiagramLayout layout = DiagramLayout::of(data, s);
  // Constructing Occupancy is the U-range and overlap check. The same object later serves
  // DiagramSheet's slot lookups.
  Occupancy occupancy(data, s.maxU, lang);
  // The rows needed are F plus S for each row of racks, summed in 64 bits so a large inventory
  // cannot wrap before the comparison. For example, F 9 with 3 rack rows and S 47 needs 150 rows.
  if (static_cast<std::uint64_t>(layout.F) +
          (static_cast<std::uint64_t>(layout.R) + layout.P - 1) / layout.P * layout.S >
      xlsx::kMaxRows)
    throw std::runtime_error("the diagram needs more rows than a worksheet holds");

  const Text creator = translate(u"Quorvane", lang);
  const Text diagramName = sheetName(SheetRole::Diagram, lang);
  xlsx::PackagePlan plan;
  // The diagram sheet is listed first, which is why the print area below names sheet index 0. Only
  // the diagram sheet may carry notes.
  plan.sheets = {{diagramName, anyNote(data, s)}, {sheetName(SheetRole::Details, lang), false}};
  plan.core.creator = creator;
  plan.core.lastModifiedBy = u"Unknown";
  plan.core.created = opc::w3cdtf(opc::currentUnixSeconds());
  plan.defaultFont = cellFont(false, u"000000", 11);
  plan.defaultFont.color = {};
  plan.noteAuthor = creator;

  xlsx::XlsxPackage pkg(std::move(plan));
  // The sheets are written in the order of plan.sheets: the diagram, then the details. The print
  // area covers columns 1 to L, from row 1 to printLastRow.
  DiagramSheet(pkg, data, s, layout, occupancy).write();
  pkg.defineName(
      {"_xlnm.Print_Area", 0, xlsx::printAreaReference(diagramName, cells(1, 1, layout.printLastRow(), layout.L))});
  writeDetailsSheet(pkg, data, s);
  return pkg.finish();
}

}  // namespace qv
