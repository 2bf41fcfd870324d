// The PNG image: every rack of an inventory on one raster, drawn through a
// Surface at twice the layout size.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/json.h"
#include "inventory/model.h"
#include "inventory/settings.h"
#include "render/surface.h"

namespace qv {

namespace png {
inline constexpr int U_LABEL_W = 27;
inline constexpr int SLOT_W = 194;
inline constexpr int RACK_W = 2 * U_LABEL_W + SLOT_W;  // 248
inline constexpr int COL_GAP = 22;
inline constexpr int U_H = 32;
inline constexpr int MARGIN = 32;
inline constexpr int CANVAS_SCALE = 2;
inline constexpr int MAX_CANVAS_SIDE = 16384;
inline constexpr double MAX_CANVAS_PIXELS = 64000000;
inline constexpr int kTitleBarH = 30;
inline constexpr int kRowGap = 34;
inline constexpr int kLegendRowH = 30;
inline constexpr int kSwatchH = 24;
}  // namespace png

// Page measures in layout pixels. Doubles, because the counts come from the
// page and are only bounded by the size check that reads these.
struct PngPageMeasures {
  double legendRows = 0;
  double rackRows = 0;
  double rackHead = 0;
  double rackHeight = 0;
  double rackAreaTop = 0;
  double pageWidth = 0;
  double pageHeight = 0;
};
PngPageMeasures pngPageMeasures(std::size_t typeCount, std::size_t rackCount, const DiagramSettings& settings);
// Within MAX_CANVAS_SIDE a side and MAX_CANVAS_PIXELS in all, at CANVAS_SCALE.
bool fitsOnePng(const PngPageMeasures& m);

struct TextOptions {
  TextView color = u"#1B2940";
  bool bold = false;
  double size = 12;
  TextAlign align = TextAlign::Left;
  bool fit = false;
};
// One line of text: fit mode shrinks the font to the maximum width and then
// narrows what is still too wide; cut mode ends the text with "…".
void drawText(Surface& surface, TextView text, double x, double y, double maxWidth, const TextOptions& options = {});
// A number is drawn as its decimal digits.
void drawText(Surface& surface, double number, double x, double y, double maxWidth, const TextOptions& options = {});
// Cut mode's result at the surface's selected font.
Text cutText(Surface& surface, TextView text, double maxWidth);

// A frame one layout pixel wide just inside the rectangle.
void strokeCell(Surface& surface, double x, double y, double width, double height, TextView color = u"#D9E2EC");

// One rack with its top-left corner at (x, y); the rack's device indexes
// refer to `devices`. `colors` is the settings' colour map (may be null).
void drawRack(Surface& surface, const RackRecord& rack, const std::vector<DeviceRecord>& devices, double x, double y,
              int maxU, const Json* colors, const DiagramSettings& settings);

struct PngImageSize {
  int width = 0;
  int height = 0;
};
// Every step before the encoding: settings check, size check, raster, page
// head and racks. Raises InputError, or std::runtime_error when the surface
// cannot create its raster. Returns the raster's size in image pixels.
PngImageSize drawPngDiagram(Surface& surface, const InventoryData& data, const Json& settings);
// drawPngDiagram, then the encoding; std::runtime_error when the encoder
// yields nothing.
std::vector<std::uint8_t> generatePngDiagram(EncodingSurface& surface, const InventoryData& data, const Json& settings);

}  // namespace qv
