// The PNG image: page measures, size limits, the head of the page (title,
// summary, legend) and the racks in rows of perRow.
#include "render/png_diagram.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "inventory/languages.h"
#include "inventory/names.h"

namespace qv {

using namespace png;

// Computes the page in layout pixels from counts alone, so the size check can run before anything
// is drawn. Example: perRow 5, 7 types, 12 racks, statistics shown and maxU 42 give legendRows 2,
// rackRows 3, rackHeight 56 + 42·32 = 1400, rackAreaTop 32+84+42+60+30 = 248, pageWidth 64+1240+88
// = 1392 and pageHeight 248+4200+68+32 = 4548.
PngPageMeasures pngPageMeasures(std::size_t typeCount, std::size_t rackCount, const DiagramSettings& s) {
  PngPageMeasures m;
  const double perRow = s.perRow;
  // At least one legend row is reserved even with no types, so the legend heading keeps its space.
  m.legendRows = std::max(1.0, std::ceil(static_cast<double>(typeCount) / perRow));
  m.rackRows = std::ceil(static_cast<double>(rackCount) / perRow);
  // These head heights must stay equal to the grid offset drawRack adds below a rack's top.
  m.rackHead = s.showRackStats ? 56 : 38;
  m.rackHeight = m.rackHead + static_cast<double>(s.maxU) * U_H;
  m.rackAreaTop = MARGIN + 84 + 42 + m.legendRows * kLegendRowH + 30;
  m.pageWidth = 2 * MARGIN + perRow * RACK_W + (perRow - 1) * COL_GAP;
  // The max keeps zero racks from subtracting a row gap.
  m.pageHeight = m.rackAreaTop + m.rackRows * m.rackHeight + std::max(0.0, m.rackRows - 1) * kRowGap + MARGIN;
  return m;
}

bool fitsOnePng(const PngPageMeasures& m) {
  const double width = CANVAS_SCALE * m.pageWidth;
  const double height = CANVAS_SCALE * m.pageHeight;
  // Both sides and the area are checked at CANVAS_SCALE; the example page becomes 2784 × 9096,
  // about 25.3 million pixels, within all three limits.
  return !(width > MAX_CANVAS_SIDE || height > MAX_CANVAS_SIDE || width * height > MAX_CANVAS_PIXELS);
}

namespace {

void drawPageHead(Surface& surface, const InventoryData& data, const DiagramSettings& s, const PngPageMeasures& m) {
  const Language lang = s.language;
  const double textWidth = m.pageWidth - 64;

  drawText(surface, translate(u"机房机柜图", lang), 32, 51, textWidth,
           {.color = u"#14233C", .bold = true, .size = 27, .fit = true});
  drawText(surface,
           translate(u"{racks} 个机柜  ·  {devices} 台设备  ·  每柜 {u}U", lang,
                     {{u"racks", placeholderNumber(static_cast<double>(data.racks.size()))},
                      {u"devices", placeholderNumber(static_cast<double>(data.devices.size()))},
                      {u"u", placeholderNumber(s.maxU)}}),
           32, 89, textWidth, {.color = u"#64748B", .size = 13, .fit = true});
  drawText(surface, translate(u"设备类型图例", lang), 32, 132, textWidth,
           {.color = u"#233858", .bold = true, .size = 14});

  const auto perRow = static_cast<std::size_t>(s.perRow);
  for (std::size_t g = 0; g < data.types.size(); ++g) {
    // Legend swatches share the rack columns' left edges and their pitch of RACK_W + COL_GAP =
    // 270, one row of kLegendRowH per perRow types, matching legendRows.
    const double left = 32 + static_cast<double>(g % perRow) * (RACK_W + COL_GAP);
    const double top = 152 + static_cast<double>(g / perRow) * kLegendRowH;
    surface.fillRect(left, top, RACK_W, kSwatchH, colorForType(data.types[g], &s.colors));
    drawText(surface, displayType(data.types[g], lang), left + RACK_W / 2.0, top + kSwatchH / 2.0, 240,
             {.color = u"#FFFFFF", .bold = true, .size = 11, .align = TextAlign::Center});
  }
}

}  // namespace

PngImageSize drawPngDiagram(Surface& surface, const InventoryData& data, const Json& settings) {
  requireValidSettings(settings);
  const DiagramSettings s = readSettings(settings);
  const PngPageMeasures m = pngPageMeasures(data.types.size(), data.racks.size(), s);
  // An oversize page is refused as InputError before any raster is requested.
  if (!fitsOnePng(m))
    throw InputError({translate(u"机柜图过大，无法生成单张 PNG。请减少机柜数量或每柜 U 数后重试。", s.language)});

  const PngImageSize size{static_cast<int>(CANVAS_SCALE * m.pageWidth), static_cast<int>(CANVAS_SCALE * m.pageHeight)};
  if (!surface.createRaster(size.width, size.height))
    throw std::runtime_error(toUtf8(translate(u"当前环境无法创建图片画布。", s.language)));
  // Scaling after the raster exists lets every later call use layout pixels while the image has
  // twice as many per side.
  surface.scale(CANVAS_SCALE);
  surface.fillRect(0, 0, m.pageWidth, m.pageHeight, u"#FFFFFF");

  drawPageHead(surface, data, s, m);
  const auto perRow = static_cast<std::size_t>(s.perRow);
  // Rack r sits in column r % perRow of rack row r / perRow; with perRow 5, rack 7 lands at x = 32
  // + 2·270 = 572 in the second rack row.
  for (std::size_t r = 0; r < data.racks.size(); ++r) {
    const double x = MARGIN + static_cast<double>(r % perRow) * (RACK_W + COL_GAP);
    const double y = m.rackAreaTop + static_cast<double>(r / perRow) * (m.rackHeight + kRowGap);
    drawRack(surface, data.racks[r], data.devices, x, y, s.maxU, &s.colors, s);
  }
  return size;
}

std::vector<std::uint8_t> generatePngDiagram(EncodingSurface& surface, const InventoryData& data,
                                             const Json& settings) {
  drawPngDiagram(surface, data, settings);
  std::vector<std::uint8_t> bytes = surface.encodePng();
  // The language is read from the raw settings because the parsed ones stay inside drawPngDiagram;
  // an empty encoder result counts as failure.
  if (bytes.empty())
    throw std::runtime_error(toUtf8(translate(u"PNG 编码失败。", normalizeLanguage(settings.find(u"language")))));
  return bytes;
}

}  // namespace qv
