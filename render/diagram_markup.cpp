#include "render/diagram_markup.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "foundation/number_text.h"
#include "inventory/languages.h"
#include "inventory/names.h"
#include "inventory/settings.h"
#include "render/html_escape.h"

namespace qv {
namespace {

// The style sheet's diagram geometry, in layout pixels.
constexpr int kCardWidth = 130;
constexpr int kColumnGap = 14;
// The font size takes 291 px as the column's height and subtracts a block's
// 4 px of border and padding, so that its lines at 1.15 line height fit.
constexpr double kFontColumnHeight = 291;
constexpr double kBlockInset = 4;
constexpr double kLineHeight = 1.15;
constexpr double kMaxFontSize = 8;

// Math.min: not-a-number wins, as in the pages.
double jsMin(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return b < a ? b : a;
}

void appendNumber(Text& out, double v) { appendNumberText(out, v); }

// Type names and colours repeat across thousands of devices; both depend on
// the type text alone within one drawing.
class TypeLook {
 public:
  explicit TypeLook(const DiagramSettings& s) : settings_(s) {}
  struct Entry {
    Text color;
    Text escapedName;  // displayType, escaped for the legend
    Text name;         // displayType, raw, for tooltips that are escaped as a whole
  };
  const Entry& of(const Text& type) {
    auto it = cache_.find(type);
    if (it != cache_.end()) return it->second;
    Entry e;
    e.color = colorForType(type, &settings_.colors);
    e.name = displayType(type, settings_.language);
    e.escapedName = escapeHtml(e.name);
    return cache_.emplace(type, std::move(e)).first->second;
  }

 private:
  const DiagramSettings& settings_;
  std::unordered_map<Text, Entry> cache_;
};

void appendToolbar(Text& out, const InventoryData& data, const DiagramSettings& s) {
  out += u"<div class=\"preview-toolbar\"><span>";
  out += translate(u"{racks} 个机柜 · {devices} 台设备", s.language,
                   {{u"racks", placeholderNumber(static_cast<double>(data.racks.size()))},
                    {u"devices", placeholderNumber(static_cast<double>(data.devices.size()))}});
  out += u"</span><span>";
  out += translate(u"每柜 {n}U", s.language, {{u"n", placeholderNumber(s.maxU)}});
  out += u"</span></div>";
}

void appendScale(Text& out, const DiagramSettings& s, bool right) {
  out += right ? u"<div class=\"u-axis u-axis-right\"><span>" : u"<div class=\"u-axis\"><span>";
  appendNumber(out, s.maxU);
  out += u"U</span><span>";
  appendNumber(out, (s.maxU + 1) / 2);
  out += u"U</span><span>1U</span></div>";
}

// The tooltip's texts joined by " · " and escaped as a whole. The separator
// holds none of the escaped characters, so each part is escaped straight into
// the output instead of joining a copy first.
void appendTooltip(Text& out, const DeviceRecord& d, const TypeLook::Entry& type, const DiagramSettings& s) {
  Text range = u"U";
  appendNumberText(range, d.start);
  range += u"–U";
  appendNumberText(range, d.end);
  const TextView parts[] = {d.name, type.name, range, d.model, d.serial,
                            s.descriptionMode == DescriptionMode::Hidden ? TextView() : TextView(d.description)};
  bool first = true;
  for (TextView p : parts) {
    if (p.empty()) continue;
    if (!first) out += u" · ";
    first = false;
    appendEscapedHtml(out, p);
  }
}

void appendDevice(Text& out, const DeviceRecord& d, TypeLook& types, const DiagramSettings& s) {
  const double u = s.maxU;
  const double k = static_cast<double>(d.end) - d.start + 1;
  std::vector<Text> lines = deviceLabelLines(d, s.descriptionMode);
  const double top = (u - d.end) / u * 100;
  const double height = k / u * 100;
  const double font =
      jsMin(kMaxFontSize, (k / u * kFontColumnHeight - kBlockInset) / (static_cast<double>(lines.size()) * kLineHeight));
  const TypeLook::Entry& type = types.of(d.type);

  out += u"<div class=\"device-segment\" style=\"top:";
  appendNumber(out, top);
  out += u"%;height:";
  appendNumber(out, height);
  out += u"%;background:";
  out += type.color;
  out += u";font-size:";
  appendNumber(out, font);
  out += u"px\" title=\"";
  appendTooltip(out, d, type, s);
  out += u"\"><div class=\"device-label\">";
  for (const Text& line : lines) {
    out += u"<span>";
    appendEscapedHtml(out, line);
    out += u"</span>";
  }
  out += u"</div></div>";
}

void appendRack(Text& out, const InventoryData& data, const RackRecord& rack, TypeLook& types,
                const DiagramSettings& s) {
  out += u"<div class=\"rack-card\"><div class=\"rack-title\" title=\"";
  appendEscapedHtml(out, rack.name);
  out += u"\">";
  appendEscapedHtml(out, rack.name);
  out += u"</div>";
  if (s.showRackStats) {
    out += u"<div class=\"rack-summary\">";
    out += translate(u"{n} 台设备 · {u}U", s.language,
                     {{u"n", placeholderNumber(static_cast<double>(rack.devices.size()))},
                      {u"u", placeholderNumber(s.maxU)}});
    out += u"</div>";
  }
  out += u"<div class=\"rack-frame\">";
  appendScale(out, s, false);
  out += u"<div class=\"rack-slots\" style=\"--max-u:";
  appendNumber(out, s.maxU);
  out += u"\">";
  for (std::size_t i : rack.devices) appendDevice(out, data.devices.at(i), types, s);
  out += u"</div>";
  appendScale(out, s, true);
  out += u"</div></div>";
}

void appendLegend(Text& out, const InventoryData& data, TypeLook& types) {
  out += u"<div class=\"preview-legend\">";
  for (const Text& t : data.types) {
    const TypeLook::Entry& type = types.of(t);
    out += u"<span><i style=\"background:";
    out += type.color;
    out += u"\"></i>";
    out += type.escapedName;
    out += u"</span>";
  }
  out += u"</div>";
}

// Room for the whole text up front: a long inventory's markup is tens of
// millions of code units, and growing it by doubling copies it again and
// again. Each block's fixed part is about 330 code units; its texts stand in
// the tooltip and the label (the description as the mode says); a little
// slack covers entities.
std::size_t expectedLength(const InventoryData& data, const DiagramSettings& s) {
  const std::size_t descriptionCopies =
      s.descriptionMode == DescriptionMode::Inside ? 2 : s.descriptionMode == DescriptionMode::Hidden ? 0 : 1;
  std::size_t n = 1024 + data.types.size() * 80;
  for (const RackRecord& rack : data.racks) n += 560 + 2 * rack.name.size();
  for (const DeviceRecord& d : data.devices)
    n += 360 + 2 * (d.name.size() + d.model.size() + d.serial.size()) + descriptionCopies * d.description.size();
  return n + n / 16;
}

}  // namespace

Text renderDiagram(const InventoryData* data, const Json& settings) {
  // Without an inventory there is nothing to draw, whatever the settings.
  if (data == nullptr) return Text();
  requireValidSettings(settings);
  const DiagramSettings s = readSettings(settings);
  TypeLook types(s);

  Text out;
  out.reserve(expectedLength(*data, s));
  appendToolbar(out, *data, s);

  const int width = s.perRow * kCardWidth + (s.perRow > 1 ? s.perRow - 1 : 0) * kColumnGap;
  out += u"<div class=\"rack-grid\" style=\"--per-row:";
  appendNumber(out, s.perRow);
  out += u";width:";
  appendNumber(out, width);
  out += u"px\">";
  for (const RackRecord& rack : data->racks) appendRack(out, *data, rack, types, s);
  out += u"</div>";

  appendLegend(out, *data, types);
  return out;
}

}  // namespace qv
