#include "inventory/editor_table.h"

#include <algorithm>
#include <cstring>

#include "foundation/number_text.h"
#include "inventory/inventory_reader.h"
#include "inventory/inventory_wire.h"
#include "inventory/names.h"
#include "inventory/settings.h"
#include "inventory/workbook_styles.h"
#include "ooxml/limits.h"
#include "ooxml/xml_writer.h"
#include "xlsx/package_writer.h"
#include "xlsx/workbook.h"

namespace qv {
namespace {

constexpr double kHeaderHeight = 28;

InputError oneIssue(TextView key, Language lang, TranslateParams params = {}) {
  return InputError({translate(key, lang, params)});
}

Json textList(const std::vector<Text>& list) {
  Json out = Json::array();
  for (const Text& t : list) out.push(Json(t));
  return out;
}

// The greatest cell count among the rows that hold a present cell.
std::uint32_t columnCount(const Worksheet& sheet) {
  std::uint32_t widest = 0;
  std::vector<RowSegment> segments;
  for (std::uint32_t r = 1; r <= sheet.rowCount(); ++r) {
    sheet.rowSegments(r, segments);
    if (!segments.empty()) widest = std::max(widest, sheet.cellCount(r));
  }
  return widest;
}

// A table entry as the text it is written with: a page's String() of it
// (null as empty), then what the file cannot hold dropped, then trimmed, so
// that what is validated is exactly what is written. A lone surrogate stays:
// the workbook keeps it as its escape.
Text entryText(const Json& v) {
  if (v.isNull()) return Text();
  // Most cells have nothing to drop: trimmed straight from the table's own
  // text, one copy instead of two.
  if (v.isString() && !hasDroppedUnits(v.asString())) return trimText(v.asString());
  return trimText(withoutDroppedUnits(v.isString() ? v.asString() : jsonToText(v)));
}

bool isAsciiDigits(TextView t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

double columnWidth(const Text& header) {
  if (header.empty()) return 14;
  return std::min(42.0, std::max(14.0, 2.0 * static_cast<double>(header.size()) + 6));
}

void putCell(WorksheetBuilder& builder, std::uint32_t row, std::uint32_t col, const EditedCell& cell) {
  if (cell.kind == EditedCell::Kind::Text) builder.setText(row, col, cell.text);
  if (cell.kind == EditedCell::Kind::Number) builder.setNumber(row, col, cell.number);
}

// The rebuilt sheet in the reader's own model, for parseInventorySheet.
Worksheet rebuiltSheet(const EditedWorkbook& w) {
  WorksheetBuilder builder(w.sheetName);
  builder.addRow(1);
  for (std::size_t c = 0; c < w.headers.size(); ++c)
    if (!w.headers[c].empty()) builder.setText(1, static_cast<std::uint32_t>(c + 1), w.headers[c]);
  for (std::size_t r = 0; r < w.rows.size(); ++r) {
    const auto row = static_cast<std::uint32_t>(r + 2);
    builder.addRow(row);
    for (std::size_t c = 0; c < w.rows[r].size(); ++c)
      putCell(builder, row, static_cast<std::uint32_t>(c + 1), w.rows[r][c]);
  }
  Worksheet sheet;
  if (builder.build(sheet)) throw std::logic_error("rebuilt sheet refused");
  return sheet;
}

// Shortened for a message: a header may itself be a very long text.
Text shortName(const Text& header) {
  constexpr std::size_t kMax = 200;
  return header.size() <= kMax ? header : cutWithEllipsis(header, kMax);
}

// The edited workbook is the user's own data: a text longer than a cell
// holds is refused with its row and column, never cut.
void requireCellsFit(const EditedWorkbook& w, Language lang) {
  std::vector<Text> issues;
  auto add = [&](std::size_t row, const Text& header) {
    issues.push_back(translate(u"第 {row} 行：{name}超过 32767 个字符，Excel 单元格无法保存。", lang,
                               {{u"row", placeholderNumber(static_cast<double>(row))}, {u"name", shortName(header)}}));
  };
  for (const Text& h : w.headers)
    if (h.size() > kMaxCellTextUnits && issues.size() < kMaxIssues) add(1, h);
  for (std::size_t r = 0; r < w.rows.size() && issues.size() < kMaxIssues; ++r)
    for (std::size_t c = 0; c < w.rows[r].size() && issues.size() < kMaxIssues; ++c)
      if (w.rows[r][c].kind == EditedCell::Kind::Text && w.rows[r][c].text.size() > kMaxCellTextUnits)
        add(r + 2, w.headers[c]);
  // Stopped at the hundredth: there may be more.
  capIssues(issues, lang);
  if (!issues.empty()) throw InputError(std::move(issues));
}

Json cellJson(const EditedCell& c) {
  switch (c.kind) {
    case EditedCell::Kind::Text:
      return Json(c.text);
    case EditedCell::Kind::Number:
      return Json(c.number);
    case EditedCell::Kind::None:
      break;
  }
  return Json(nullptr);
}

}  // namespace

Json editorTableToJson(const EditorTable& table) {
  Json out = Json::object();
  out.set(u"sourceSheetName", Json(table.sourceSheetName));
  out.set(u"headers", textList(table.headers));
  Json rows = Json::array();
  for (const auto& row : table.rows) rows.push(textList(row));
  out.set(u"rows", std::move(rows));
  return out;
}

std::vector<std::uint8_t> editorTableWire(const EditorTable& table) {
  const std::size_t width = table.headers.size();
  const std::size_t count = 1 + width + table.rows.size() * width;
  std::size_t units = table.sourceSheetName.size();
  bool lone = hasLoneSurrogate(table.sourceSheetName);
  for (const Text& h : table.headers) {
    units += h.size();
    lone = lone || hasLoneSurrogate(h);
  }
  for (const auto& row : table.rows) {
    if (row.size() != width) throw std::logic_error("a table row not as long as its headers");
    for (const Text& t : row) {
      units += t.size();
      lone = lone || hasLoneSurrogate(t);
    }
  }
  if (units > UINT32_MAX / 2 || count > UINT32_MAX / 4) throw std::length_error("table too large to hand over");
  const std::size_t textOffset = (kTableWireHeaderWords + count) * 4;
  std::vector<std::uint8_t> out(textOffset + units * 2);
  const std::uint32_t header[kTableWireHeaderWords] = {static_cast<std::uint32_t>(width),
                                                       static_cast<std::uint32_t>(table.rows.size()),
                                                       static_cast<std::uint32_t>(units),
                                                       static_cast<std::uint32_t>(textOffset), lone ? kWireLoneSurrogate : 0u};
  std::memcpy(out.data(), header, sizeof header);
  std::uint8_t* ends = out.data() + sizeof header;
  std::uint8_t* texts = out.data() + textOffset;
  std::uint32_t end = 0;
  auto put = [&](const Text& t) {
    if (!t.empty()) std::memcpy(texts + static_cast<std::size_t>(end) * 2, t.data(), t.size() * 2);
    end += static_cast<std::uint32_t>(t.size());
    std::memcpy(ends, &end, 4);
    ends += 4;
  };
  put(table.sourceSheetName);
  for (const Text& h : table.headers) put(h);
  for (const auto& row : table.rows)
    for (const Text& t : row) put(t);
  return out;
}

EditorTable createBlankTable(Language lang) {
  EditorTable t;
  for (const char16_t* key : REQUIRED_COLUMNS) t.headers.push_back(displayHeader(key, lang));
  for (const char16_t* key : OPTIONAL_COLUMNS) t.headers.push_back(displayHeader(key, lang));
  t.sourceSheetName = sheetName(SheetRole::Equipment, lang);
  t.rows.emplace_back(t.headers.size());
  return t;
}

namespace {

EditorTable tableOf(const Workbook& workbook, Language lang);

}  // namespace

EditorTable readEditorTable(std::span<const std::uint8_t> bytes, Language lang) {
  static constexpr SheetReading kEditorReading{&chooseEquipmentOrFirstSheet, u"设备行数超过 {n} 行，请拆分文件后编辑。"};
  return readWorkbookFor(bytes, lang, kEditorReading, [&](const Workbook& workbook) { return tableOf(workbook, lang); });
}

namespace {

EditorTable tableOf(const Workbook& workbook, Language lang) {
  const Worksheet* sheet = findEquipmentSheet(workbook);
  if (sheet == nullptr && !workbook.worksheets().empty()) sheet = &workbook.worksheets().front();
  if (sheet == nullptr) throw oneIssue(u"Excel 文件中没有可编辑的工作表。", lang);

  const Text columnLimit = placeholderNumber(static_cast<double>(MAX_EDITOR_COLUMNS));
  const std::uint32_t columns = columnCount(*sheet);
  if (columns > MAX_EDITOR_COLUMNS)
    throw oneIssue(u"工作表超过 {n} 列，无法在编辑窗口中完整显示。", lang, {{u"n", columnLimit}});
  if (sheet->rowCount() > static_cast<std::uint32_t>(MAX_DEVICE_ROWS) + 1)
    throw oneIssue(u"设备行数超过 {n} 行，请拆分文件后编辑。", lang, {{u"n", placeholderNumber(MAX_DEVICE_ROWS)}});
  // Formatting alone in row 1 may reach further than any value: the table
  // is then that wide, its headers empty (the editor's own limits and the
  // rebuild judge it from there).
  const std::uint32_t width = std::max(columns, sheet->cellCount(1));
  if (width == 0) throw oneIssue(u"工作表没有列，请先按示例表格填写表头。", lang);

  EditorTable t;
  t.sourceSheetName = sheet->name();
  for (std::uint32_t c = 1; c <= width; ++c) t.headers.push_back(cellText(sheet->cell(1, c)));
  // Values reach no further than `columns`; the columns beyond are empty.
  const std::uint32_t valued = std::min(columns, width);
  std::size_t entries = 0;
  // Each row read from its present cells, in column order, rather than a
  // lookup of every one of its columns: a merged range's covered cells read
  // as its value, as cell() has them.
  std::vector<RowSegment> segments;
  for (std::uint32_t r = 2; r <= sheet->rowCount(); ++r) {
    sheet->rowSegments(r, segments);
    std::vector<Text> row;
    bool any = false;
    for (const RowSegment& s : segments) {
      if (s.first > valued) break;
      Text text = cellText(s.value);
      if (text.empty()) continue;
      if (!any) row.resize(width);
      any = true;
      const std::uint32_t last = std::min(s.last, valued);
      for (std::uint32_t c = s.first; c < last; ++c) row[c - 1] = text;
      row[last - 1] = std::move(text);
    }
    if (!any) continue;
    // A table beyond the most that an editor holds (10,000 rows of 64
    // columns) is more than it can show.
    entries += width;
    if (width > MAX_EDITOR_COLUMNS && entries > MAX_EDITOR_COLUMNS * static_cast<std::size_t>(MAX_DEVICE_ROWS))
      throw oneIssue(u"工作表超过 {n} 列，无法在编辑窗口中完整显示。", lang, {{u"n", columnLimit}});
    row.resize(width);
    t.rows.push_back(std::move(row));
  }
  return t;
}

}  // namespace

BuiltWorkbook buildEditedWorkbook(const Json& table, const Json& settings) {
  requireValidSettings(settings);
  const Language lang = normalizeLanguage(settings.find(u"language"));
  const Json* headers = table.isObject() ? table.find(u"headers") : nullptr;
  const Json* rows = table.isObject() ? table.find(u"rows") : nullptr;
  if (!headers || !rows || !headers->isArray() || !rows->isArray())
    throw oneIssue(u"编辑数据格式无效，请重新打开编辑窗口。", lang);
  const std::size_t columns = headers->asArray().size();
  if (columns < 1 || columns > MAX_EDITOR_COLUMNS || rows->asArray().size() > static_cast<std::size_t>(MAX_DEVICE_ROWS))
    throw oneIssue(u"编辑表格的行数或列数超出支持范围。", lang);

  BuiltWorkbook out;
  EditedWorkbook& w = out.workbook;
  w.creator = translate(u"Quorvane", lang);
  w.sheetName = sheetName(SheetRole::Equipment, lang);
  w.created = opc::currentUnixSeconds();

  std::vector<bool> unitColumn;
  for (const Json& h : headers->asArray()) {
    w.headers.push_back(displayHeader(entryText(h), lang));
    const Text key = canonicalHeader(w.headers.back());
    unitColumn.push_back(key == u"开始U位" || key == u"结束U位");
    w.widths.push_back(columnWidth(w.headers.back()));
  }

  for (const Json& row : rows->asArray()) {
    if (!row.isArray() || row.asArray().size() > columns)
      throw oneIssue(u"编辑数据列数不匹配，请重新打开编辑窗口。", lang);
    std::vector<EditedCell> cells(row.asArray().size());
    bool any = false;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      Text text = entryText(row.asArray()[c]);
      if (text.empty()) continue;
      any = true;
      if (unitColumn[c] && isAsciiDigits(text)) {
        cells[c].kind = EditedCell::Kind::Number;
        cells[c].number = textToNumber(text);
      } else {
        cells[c].kind = EditedCell::Kind::Text;
        cells[c].text = std::move(text);
      }
    }
    if (any) w.rows.push_back(std::move(cells));
  }

  requireCellsFit(w, lang);
  const Worksheet sheet = rebuiltSheet(w);
  out.data = parseInventorySheet(&sheet, settingNumber(settings.find(u"maxU")), lang);
  return out;
}

std::vector<std::uint8_t> writeEditedWorkbook(const EditedWorkbook& w, int deflateLevel) {
  xlsx::PackagePlan plan;
  plan.sheets = {{w.sheetName, false}};
  plan.core.creator = w.creator;
  plan.core.lastModifiedBy = u"Unknown";
  plan.core.created = plan.core.modified = opc::w3cdtf(w.created);
  plan.defaultFont = cellFont(false, u"000000", 11);
  plan.defaultFont.color = {};
  // The main window rebuilds this workbook on every apply, a whole table of
  // up to 640,000 cells while its window waits: zlib's fastest level takes
  // about half the time of its default and writes about a fifth more bytes.
  plan.deflateLevel = deflateLevel;

  xlsx::XlsxPackage pkg(std::move(plan));
  xlsx::CellFormat header;
  header.font = cellFont(true, u"FFFFFF", 10);
  header.fill = solidFill(u"#1B2C47");
  header.alignment.vertical = xlsx::VerticalAlign::Center;
  const std::uint32_t headerStyle = pkg.styles().add(header);

  xlsx::SheetLayout layout;
  layout.view.frozenFirstRow = true;
  for (std::size_t c = 0; c < w.widths.size(); ++c)
    layout.columns.push_back({static_cast<std::uint32_t>(c + 1), static_cast<std::uint32_t>(c + 1), w.widths[c]});
  xlsx::WorksheetWriter& sheet = pkg.beginSheet(layout);
  sheet.beginRow(1, kHeaderHeight);
  for (std::size_t c = 0; c < w.headers.size(); ++c)
    if (!w.headers[c].empty()) sheet.text(static_cast<std::uint32_t>(c + 1), w.headers[c], headerStyle);
  for (std::size_t r = 0; r < w.rows.size(); ++r) {
    sheet.beginRow(static_cast<std::uint32_t>(r + 2));
    for (std::size_t c = 0; c < w.rows[r].size(); ++c) {
      const EditedCell& cell = w.rows[r][c];
      const auto col = static_cast<std::uint32_t>(c + 1);
      if (cell.kind == EditedCell::Kind::Text) sheet.text(col, cell.text);
      if (cell.kind == EditedCell::Kind::Number) sheet.number(col, cell.number);
    }
  }
  pkg.endSheet();
  return pkg.finish();
}

Json editedWorkbookToJson(const EditedWorkbook& w) {
  Json out = Json::object();
  out.set(u"creator", Json(w.creator));
  out.set(u"sheetName", Json(w.sheetName));
  out.set(u"created", Json(asciiText(opc::w3cdtf(w.created))));
  out.set(u"headers", textList(w.headers));
  Json widths = Json::array();
  for (double width : w.widths) widths.push(Json(width));
  out.set(u"widths", std::move(widths));
  Json rows = Json::array();
  for (const auto& row : w.rows) {
    Json cells = Json::array();
    for (const auto& c : row) cells.push(cellJson(c));
    rows.push(std::move(cells));
  }
  out.set(u"rows", std::move(rows));
  return out;
}

std::vector<std::uint8_t> writeEditedWorkbookWithin(const EditedWorkbook& w, std::size_t limit) {
  std::vector<std::uint8_t> bytes = writeEditedWorkbook(w);
  if (bytes.size() <= limit) return bytes;
  bytes = writeEditedWorkbook(w, 6);
  if (bytes.size() <= limit) return bytes;
  return {};
}

ExportedWorkbook exportEditedWorkbook(const Json& table, const Json& settings) {
  BuiltWorkbook built = buildEditedWorkbook(table, settings);
  ExportedWorkbook out{writeEditedWorkbookWithin(built.workbook, kMaxEditedWorkbookBytes), std::move(built.data)};
  if (out.buffer.empty())
    throw oneIssue(u"编辑后的 Excel 文件超过 20 MB，请拆分设备清单。", normalizeLanguage(settings.find(u"language")));
  return out;
}

std::vector<std::uint8_t> exportedWorkbookWire(const ExportedWorkbook& exported) {
  const std::vector<std::uint8_t> inventory = inventoryWire(exported.data);
  const std::size_t length = exported.buffer.size();
  const std::size_t at = kExportedWireHead + (length + 3) / 4 * 4;
  std::vector<std::uint8_t> out(at + inventory.size());
  const auto word = static_cast<std::uint32_t>(length);
  std::memcpy(out.data(), &word, 4);
  if (length) std::memcpy(out.data() + kExportedWireHead, exported.buffer.data(), length);
  if (!inventory.empty()) std::memcpy(out.data() + at, inventory.data(), inventory.size());
  return out;
}

}  // namespace qv
