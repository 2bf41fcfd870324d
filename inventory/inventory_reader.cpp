#include "inventory/inventory_reader.h"

#include <algorithm>
#include <climits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "foundation/number_text.h"
#include "foundation/separate_call.h"
#include "inventory/editor_table.h"
#include "inventory/inventory_wire.h"
#include "inventory/names.h"
#include "inventory/settings.h"
#include "xlsx/text_store.h"

namespace qv {

Text cellText(const CellValue& value) {
  switch (value.kind) {
    case ValueKind::Text:
    case ValueKind::RichText:
      return trimText(value.text);
    case ValueKind::Number:
      return numberToText(value.number);
    case ValueKind::Boolean:
      return value.number != 0 ? Text(u"true") : Text(u"false");
    case ValueKind::None:
    case ValueKind::Date:
    case ValueKind::Error:
      break;
  }
  return Text();
}

std::optional<std::uint64_t> parseUPositionText(TextView text) {
  constexpr std::uint64_t kMaxSafe = (std::uint64_t{1} << 53) - 1;
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - u'0');
    // Leading zeros keep v at 0, so any length of them is fine.
    if (v > kMaxSafe) return std::nullopt;
  }
  return v;
}

std::optional<std::uint64_t> parseUPosition(const CellValue& value) { return parseUPositionText(cellText(value)); }

const Worksheet* findEquipmentSheet(const Workbook& workbook) {
  for (const Worksheet& sheet : workbook.worksheets())
    if (isEquipmentSheetName(sheet.name())) return &sheet;
  return nullptr;
}

std::size_t chooseEquipmentSheet(std::span<const Text> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (isEquipmentSheetName(names[i])) return i;
  return kNoWorksheet;
}

std::size_t chooseEquipmentOrFirstSheet(std::span<const Text> names) {
  const std::size_t found = chooseEquipmentSheet(names);
  return found == kNoWorksheet && !names.empty() ? 0 : found;
}

namespace {

constexpr std::uint32_t kLastDataRow = MAX_DEVICE_ROWS + 1;

Text rowText(std::uint32_t row) { return numberToText(static_cast<double>(row)); }

// The longest quoted cell text in a message: enough to recognise a header or
// a rack, while a hundred messages stay small.
constexpr std::size_t kMaxQuotedUnits = 200;

// A cell text as a message quotes it: cut after kMaxQuotedUnits code units
// (never inside a surrogate pair) and marked with "…".
Text quoted(TextView text) {
  return text.size() <= kMaxQuotedUnits ? Text(text) : cutWithEllipsis(text, kMaxQuotedUnits);
}

Text unitText(std::uint64_t u) { return numberToText(static_cast<double>(u)); }

// The texts of one row's present cells, each segment's text computed once.
class RowTexts {
 public:
  // With an arena, kept() copies there the texts made for values that are
  // no text (numbers, say), so each text it gives lives as long as the
  // sheet and the arena do.
  void keepIn(TextStore* arena) { arena_ = arena; }

  void load(const Worksheet& sheet, std::uint32_t row) {
    sheet.rowSegments(row, segments_);
    // The scratch texts of the last row keep their room.
    if (scratch_.size() < segments_.size()) scratch_.resize(segments_.size());
    views_.resize(segments_.size());
    made_.resize(segments_.size());
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      views_[i] = cellTextView(segments_[i].value, scratch_[i]);
      made_[i] = views_[i].data() == scratch_[i].data();
    }
  }
  bool allEmpty() const {
    return std::all_of(views_.begin(), views_.end(), [](TextView t) { return t.empty(); });
  }
  // The segment of a column, kNone for no column or a cell that is not
  // present: looked for once per row, for its text and for keeping it.
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t find(std::optional<std::uint32_t> col) const {
    if (!col) return kNone;
    auto it = std::lower_bound(segments_.begin(), segments_.end(), *col,
                               [](const RowSegment& s, std::uint32_t c) { return s.last < c; });
    if (it == segments_.end() || it->first > *col) return kNone;
    return static_cast<std::size_t>(it - segments_.begin());
  }
  // The text of a segment (empty for kNone), valid until the next load.
  TextView at(std::size_t segment) const { return segment == kNone ? TextView{} : views_[segment]; }
  TextView kept(std::size_t segment) {
    const TextView t = at(segment);
    if (!arena_ || t.empty() || !made_[segment]) return t;
    return arena_->view(arena_->add(t));
  }

 private:
  // cellText(value): a text cell's own text trimmed, seen where the sheet
  // holds it (a description is not copied once per row); any other value's
  // text made in `scratch`.
  static TextView cellTextView(const CellValue& value, Text& scratch) {
    if (value.kind == ValueKind::Text || value.kind == ValueKind::RichText) {
      // Every white-space character is in the BMP, so code units suffice.
      const TextView t = value.text;
      std::size_t b = 0, e = t.size();
      while (b < e && isWhiteSpace(t[b])) ++b;
      while (e > b && isWhiteSpace(t[e - 1])) --e;
      return t.substr(b, e - b);
    }
    scratch = cellText(value);
    return scratch;
  }

  std::vector<RowSegment> segments_;
  std::vector<TextView> views_;
  std::vector<bool> made_;  // the text was made in scratch_, not seen in the sheet
  std::vector<Text> scratch_;
  TextStore* arena_ = nullptr;
};

// The units of one rack held so far. A rack of a height the settings allow
// keeps the row of each unit, as the rule reads (no allocation per device,
// at most maxU steps a row); a taller one, which only a direct call can ask
// for, keeps disjoint ranges, each with its row.
class RackOccupancy {
 public:
  static constexpr std::uint64_t kMaxUnitTable = 64;

  explicit RackOccupancy(std::uint64_t height) {
    if (height <= kMaxUnitTable) units_.assign(static_cast<std::size_t>(height), 0);
  }
  // The rows holding any unit of [start, end], scanning upwards, each once.
  // The range lies within the rack's height.
  void holders(std::uint64_t start, std::uint64_t end, std::vector<std::uint32_t>& rows) const {
    rows.clear();
    if (!units_.empty()) {
      // A row holds one run of units, so a repeat is always the last row found.
      for (std::uint64_t u = start; u <= end; ++u)
        if (const std::uint32_t row = units_[static_cast<std::size_t>(u - 1)]; row && (rows.empty() || rows.back() != row))
          rows.push_back(row);
      return;
    }
    auto it = held_.upper_bound(start);
    if (it != held_.begin() && std::prev(it)->second.end >= start) --it;
    for (; it != held_.end() && it->first <= end; ++it) rows.push_back(it->second.row);
  }
  void hold(std::uint64_t start, std::uint64_t end, std::uint32_t row) {
    if (!units_.empty()) {
      std::fill(units_.begin() + static_cast<std::ptrdiff_t>(start - 1), units_.begin() + static_cast<std::ptrdiff_t>(end), row);
      return;
    }
    held_.emplace(start, Held{end, row});
  }

 private:
  struct Held {
    std::uint64_t end;
    std::uint32_t row;
  };
  std::vector<std::uint32_t> units_;  // row holding unit u at [u - 1], 0 for none
  std::map<std::uint64_t, Held> held_;
};

Text joinRows(const std::vector<std::uint32_t>& rows) {
  Text out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += u", ";
    out += rowText(rows[i]);
  }
  return out;
}

InventoryData assemble(std::vector<DeviceRecord> devices) {
  InventoryData data;
  data.devices = std::move(devices);
  std::unordered_map<Text, std::size_t> rackIndex;
  std::unordered_set<Text> seenTypes;
  for (std::size_t i = 0; i < data.devices.size(); ++i) {
    const DeviceRecord& d = data.devices[i];
    auto [it, fresh] = rackIndex.emplace(d.rack, data.racks.size());
    if (fresh) data.racks.push_back(RackRecord{d.rack, {}});
    data.racks[it->second].devices.push_back(i);
    if (seenTypes.insert(d.type).second) data.types.push_back(d.type);
  }
  for (auto& rack : data.racks)
    std::stable_sort(rack.devices.begin(), rack.devices.end(),
                     [&](std::size_t a, std::size_t b) { return data.devices[a].end > data.devices[b].end; });
  return data;
}

// Where the row stage puts each valid device: records, or the wire form an
// import crosses to a page in (no record of its own made).
struct RecordSink {
  explicit RecordSink(std::size_t expected) { devices.reserve(expected); }
  TextStore* arena() { return nullptr; }  // the records copy their texts
  std::size_t count() const { return devices.size(); }
  [[gnu::noinline]] void add(std::uint32_t r, TextView type, TextView name, TextView rack, std::uint64_t start,
                             std::uint64_t end, TextView description, TextView model, TextView serial) {
    DeviceRecord& d = devices.emplace_back();
    d.type = type;
    d.name = name;
    d.rack = rack;
    d.start = static_cast<int>(start);
    d.end = static_cast<int>(end);
    d.description = description;
    d.model = model;
    d.serial = serial;
    d.sourceRow = static_cast<int>(r);
  }
  std::vector<DeviceRecord> devices;
};

// The texts are not copied: they are seen where the workbook holds them, or
// in the arena, so the wire must be finished while both live.
struct WireSink {
  explicit WireSink(std::size_t expected) : writer(expected, false) {}
  TextStore* arena() { return &texts; }
  std::size_t count() const { return writer.devices(); }
  void add(std::uint32_t r, TextView type, TextView name, TextView rack, std::uint64_t start,
           std::uint64_t end, TextView description, TextView model, TextView serial) {
    writer.add(type, name, rack, static_cast<int>(start), static_cast<int>(end), description, model, serial,
               static_cast<int>(r));
  }
  TextStore texts;
  InventoryWireWriter writer;
};

// The row stage, a batch of rows per call: the first import then runs the
// loop in optimised code soon, not in the engine's baseline code throughout
// (a call, unlike a running loop, can switch to code optimised meanwhile).
// The messages are built out of line: they are rare, and inlined they would
// make the batch several times larger and slower for the engine to optimise.
template <class Sink>
struct RowStage {
  const Worksheet& sheet;
  Language lang;
  double maxU;
  std::optional<std::uint32_t> typeCol, nameCol, rackCol, startCol, endCol, modelCol, serialCol, descriptionCol;
  std::vector<Text>& issues;
  Sink& sink;
  std::unordered_map<Text, RackOccupancy> occupancy;
  RowTexts row;
  std::vector<std::uint32_t> holders;
  // The highest unit a valid range can reach.
  std::uint64_t height = maxU >= 1 ? static_cast<std::uint64_t>(maxU) : 0;
  Text lastRack{};
  RackOccupancy* lastHeld = nullptr;  // lastRack's, in occupancy (whose values never move)

  // An empty type, name or rack, and a start or end that is no integer.
  [[gnu::cold, gnu::noinline]] void reportFields(std::uint32_t r, TextView type, TextView name, TextView rack,
                                                 const std::optional<std::uint64_t>& start,
                                                 const std::optional<std::uint64_t>& end) {
    const std::pair<const TextView*, const char16_t*> required[] = {
        {&type, u"设备类型"}, {&name, u"设备名称"}, {&rack, u"机柜名称"}};
    for (const auto& [text, key] : required)
      if (text->empty())
        issues.push_back(translate(u"第 {row} 行：{name}不能为空。", lang,
                                   {{u"row", rowText(r)}, {u"name", displayHeader(key, lang)}}));
    const std::pair<const std::optional<std::uint64_t>*, const char16_t*> units[] = {
        {&start, u"开始U位"}, {&end, u"结束U位"}};
    for (const auto& [unit, key] : units)
      if (!*unit)
        issues.push_back(translate(u"第 {row} 行：{name}必须是正整数。", lang,
                                   {{u"row", rowText(r)}, {u"name", displayHeader(key, lang)}}));
  }

  [[gnu::cold, gnu::noinline]] void reportRange(std::uint32_t r, std::uint64_t start, std::uint64_t end) {
    issues.push_back(translate(u"第 {row} 行：U 位范围 {start}–{end} 无效，需满足 1 ≤ 开始 ≤ 结束 ≤ {u}。", lang,
                               {{u"row", rowText(r)},
                                {u"start", unitText(start)},
                                {u"end", unitText(end)},
                                {u"u", numberToText(maxU)}}));
  }

  [[gnu::cold, gnu::noinline]] void reportOverlap(std::uint32_t r, TextView rack, std::uint64_t start,
                                                  std::uint64_t end, const std::vector<std::uint32_t>& holders) {
    issues.push_back(translate(u"第 {row} 行：{rack} 的 U{start}–U{end} 与第 {rows} 行设备重叠。", lang,
                               {{u"row", rowText(r)},
                                {u"rack", quoted(rack)},
                                {u"start", unitText(start)},
                                {u"end", unitText(end)},
                                {u"rows", joinRows(holders)}}));
  }

  // A rack's units held so far. Rows of one rack mostly follow each other:
  // the last rack is looked at first, without a key made for the map.
  RackOccupancy& occupancyOf(TextView rack) {
    if (lastHeld && rack == TextView(lastRack)) return *lastHeld;
    lastRack.assign(rack);
    lastHeld = &occupancy.try_emplace(lastRack, height).first->second;
    return *lastHeld;
  }

  // Rows [from, to); false once the problems reached the cap.
  [[gnu::noinline]] bool readRows(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t r = from; r < to; ++r) {
      row.load(sheet, r);
      if (row.allEmpty()) continue;

      const std::size_t typeAt = row.find(typeCol), nameAt = row.find(nameCol), rackAt = row.find(rackCol);
      const TextView type = row.at(typeAt);
      const TextView name = row.at(nameAt);
      const TextView rack = row.at(rackAt);
      const auto start = parseUPositionText(row.at(row.find(startCol)));
      const auto end = parseUPositionText(row.at(row.find(endCol)));
      if (type.empty() || name.empty() || rack.empty() || !start || !end) reportFields(r, type, name, rack, start, end);

      bool validRange = false;
      if (start && end) {
        const double s = static_cast<double>(*start), e = static_cast<double>(*end);
        if (s < 1 || e > maxU || s > e) {
          reportRange(r, *start, *end);
        } else {
          // 1 <= start <= end <= maxU compares false throughout for a NaN height.
          validRange = e <= maxU;
          if (!rack.empty()) {
            RackOccupancy& held = occupancyOf(rack);
            held.holders(*start, *end, holders);
            if (!holders.empty()) reportOverlap(r, rack, *start, *end, holders);
            else held.hold(*start, *end, r);
          }
        }
      }

      if (!type.empty() && !name.empty() && !rack.empty() && validRange)
        sink.add(r, row.kept(typeAt), row.kept(nameAt), row.kept(rackAt), *start, *end, row.kept(row.find(descriptionCol)),
                 row.kept(row.find(modelCol)), row.kept(row.find(serialCol)));

      if (issues.size() >= kMaxIssues && capIssues(issues, lang)) return false;
    }
    return true;
  }
};

// The valid devices of the sheet, in row order, into a Sink made for the
// rows there are; raises InputError with every problem of the stage that
// found them.
template <class Sink>
Sink readDevices(const Worksheet* sheet, double maxU, Language lang) {
  if (sheet == nullptr) throw InputError({translate(u"找不到“设备列表”工作表。请使用附件格式，并保留此工作表名称。", lang)});
  // A record holds its units as int; only direct calls can pass a taller rack.
  if (maxU > INT_MAX) maxU = INT_MAX;

  std::vector<Text> issues;

  // Header stage.
  std::unordered_map<Text, std::uint32_t> columns;
  {
    std::vector<RowSegment> segments;
    sheet->rowSegments(1, segments);
    // A header merged over thousands of columns repeats its key in each.
    bool capped = false;
    for (const auto& s : segments) {
      Text key = canonicalHeader(cellText(s.value));
      for (std::uint32_t col = s.first; col <= s.last && !capped; ++col) {
        if (columns.emplace(key, col).second) continue;
        issues.push_back(
            translate(u"第 1 行：“{name}”列重复。", lang, {{u"name", quoted(displayHeader(key, lang))}}));
        capped = issues.size() >= kMaxIssues;
      }
      if (capped) break;
    }
    // Past the cap the missing columns are unknown, so none is reported.
    if (!capped)
      for (const char16_t* required : REQUIRED_COLUMNS)
        if (!columns.count(required))
          issues.push_back(
              translate(u"第 1 行：缺少必填列“{name}”。", lang, {{u"name", displayHeader(required, lang)}}));
    capIssues(issues, lang);
    if (!issues.empty()) throw InputError(std::move(issues));
  }
  auto column = [&](const char16_t* key) -> std::optional<std::uint32_t> {
    auto it = columns.find(key);
    if (it == columns.end()) return std::nullopt;
    return it->second;
  };
  const auto typeCol = column(u"设备类型"), nameCol = column(u"设备名称"), rackCol = column(u"机柜名称"),
             startCol = column(u"开始U位"), endCol = column(u"结束U位"), modelCol = column(u"型号"),
             serialCol = column(u"序列号"), descriptionCol = column(u"设备说明");

  // Row stage.
  const std::uint32_t rowCount = sheet->rowCount();
  if (rowCount > kLastDataRow)
    issues.push_back(translate(u"设备行数超过 {n} 行，请拆分文件。", lang, {{u"n", rowText(MAX_DEVICE_ROWS)}}));
  const std::uint32_t lastRow = std::min(rowCount, kLastDataRow);

  Sink sink(lastRow > 1 ? lastRow - 1 : 0);
  RowStage<Sink> stage{*sheet, lang, maxU, typeCol, nameCol, rackCol, startCol, endCol, modelCol, serialCol, descriptionCol, issues,
                       sink, {}, {}, {}};
  stage.row.keepIn(sink.arena());
  constexpr std::uint32_t kBatch = 128;
  for (std::uint32_t r = 2; r <= lastRow; r += kBatch)
    if (!callSeparately<&RowStage<Sink>::readRows>(stage, r, static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(r) + kBatch, std::uint64_t(lastRow) + 1))))
      break;

  if (sink.count() == 0 && issues.empty())
    issues.push_back(translate(u"“设备列表”没有设备数据。请从第 2 行开始填写。", lang));
  if (!issues.empty()) throw InputError(std::move(issues));
  return sink;
}

}  // namespace

InventoryData parseInventorySheet(const Worksheet* sheet, double maxU, Language lang) {
  return assemble(readDevices<RecordSink>(sheet, maxU, lang).devices);
}

InputError cannotReadWorkbook(Language lang) {
  return InputError({translate(u"无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。", lang)});
}

InputError sheetTooLarge(SheetExcess excess, const SheetReading& reading, Language lang) {
  if (excess == SheetExcess::Rows)
    return InputError({translate(reading.tooManyRows, lang, {{u"n", placeholderNumber(MAX_DEVICE_ROWS)}})});
  return InputError({translate(u"工作表超过 {n} 列，无法在编辑窗口中完整显示。", lang, {{u"n", placeholderNumber(static_cast<double>(MAX_EDITOR_COLUMNS))}})});
}

namespace {

const SheetReading kImportReading{&chooseEquipmentSheet, u"设备行数超过 {n} 行，请拆分文件。"};

}  // namespace

InventoryData importInventory(std::span<const std::uint8_t> bytes, const Json& settings, void (*bytesRead)()) {
  requireValidSettings(settings);
  const Language lang = normalizeLanguage(settings.find(u"language"));
  return readWorkbookFor(
      bytes, lang, kImportReading,
      [&](const Workbook& workbook) {
        return parseInventorySheet(findEquipmentSheet(workbook), settingNumber(settings.find(u"maxU")), lang);
      },
      bytesRead);
}

std::vector<std::uint8_t> importInventoryWire(std::span<const std::uint8_t> bytes, const Json& settings,
                                              void (*bytesRead)()) {
  requireValidSettings(settings);
  const Language lang = normalizeLanguage(settings.find(u"language"));
  return readWorkbookFor(
      bytes, lang, kImportReading,
      [&](const Workbook& workbook) {
        // A call of its own: inlined, the import would be one function the
        // engine compiles slowly on a first import.
        WireSink sink = callSeparately<&readDevices<WireSink>>(findEquipmentSheet(workbook),
                                                               settingNumber(settings.find(u"maxU")), lang);
        // Written while the workbook still holds the texts.
        return sink.writer.finish();
      },
      bytesRead);
}

}  // namespace qv
