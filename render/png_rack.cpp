// One rack of the PNG image: title bar, statistics line, the grid of U rows
// between two columns of U numbers, and the device blocks over the grid.
#include <algorithm>

#include "inventory/languages.h"
#include "render/png_diagram.h"

namespace qv {

using namespace png;

void drawRack(Surface& surface, const RackRecord& rack, const std::vector<DeviceRecord>& devices, double x, double y,
              int maxU, const Json* colors, const DiagramSettings& settings) {
  const double middle = x + RACK_W / 2.0;  // x + 124

  surface.fillRect(x, y, RACK_W, kTitleBarH, u"#1B2C47");
  drawText(surface, rack.name, middle, y + 15, 236,
           {.color = u"#FFFFFF", .bold = true, .size = 14, .align = TextAlign::Center});

  if (settings.showRackStats) {
    Text stats = translate(
        u"{n} 台设备 · {u}U", settings.language,
        {{u"n", placeholderNumber(static_cast<double>(rack.devices.size()))}, {u"u", placeholderNumber(maxU)}});
    drawText(surface, stats, middle, y + 43, 236, {.color = u"#64748B", .size = 10, .align = TextAlign::Center});
  }

  // The grid starts below the title bar and the optional statistics line; these 56 and 38 must
  // equal rackHead in pngPageMeasures.
  const double gridTop = y + (settings.showRackStats ? 56 : 38);
  const double slotX = x + U_LABEL_W;
  const double rightX = x + U_LABEL_W + SLOT_W;
  const TextOptions number{.color = u"#64748B", .size = 10, .align = TextAlign::Center};
  // U rows run from maxU at the top down to 1, each U_H = 32 tall, with its number in both side
  // columns.
  for (int u = maxU; u >= 1; --u) {
    const double t = gridTop + static_cast<double>(maxU - u) * U_H;
    surface.fillRect(x, t, U_LABEL_W, U_H, u"#F1F5F9");
    surface.fillRect(rightX, t, U_LABEL_W, U_H, u"#F1F5F9");
    surface.fillRect(slotX, t, SLOT_W, U_H, u"#F8FAFC");
    strokeCell(surface, x, t, U_LABEL_W, U_H);
    strokeCell(surface, slotX, t, SLOT_W, U_H);
    strokeCell(surface, rightX, t, U_LABEL_W, U_H);
    drawText(surface, u, x + U_LABEL_W / 2.0, t + 16, 23, number);
    drawText(surface, u, rightX + U_LABEL_W / 2.0, t + 16, 23, number);
  }

  // In doubles: positions come from the page and need not be in range.
  for (std::size_t index : rack.devices) {
    // at() raises std::out_of_range for an index outside devices.
    const DeviceRecord& device = devices.at(index);
    // A device covers U start..end; with maxU 42, start 10 and end 12 its block starts 30·32 = 960
    // below gridTop and is 96 tall, exactly the rows of U 12, 11 and 10.
    const double top = gridTop + (static_cast<double>(maxU) - device.end) * U_H;
    const double height = (static_cast<double>(device.end) - device.start + 1) * U_H;
    const Text color = colorForType(device.type, colors);
    surface.fillRect(slotX, top, SLOT_W, height, color);
    strokeCell(surface, slotX, top, SLOT_W, height, u"#FFFFFF");

    const std::vector<Text> lines = deviceLabelLines(device, settings.descriptionMode);
    if (lines.empty()) continue;
    const double count = static_cast<double>(lines.size());
    // Line pitch is at most 14 and shrinks so all lines share the block less 4 pixels; the font is
    // pitch / 1.2, at most 11. A 1U block with three lines gets pitch 28/3 ≈ 9.33 and size ≈ 7.78.
    const double pitch = std::min(14.0, (height - 4) / count);
    const double size = std::min(11.0, pitch / 1.2);
    // Lines are centred on the block's middle: the first sits (count − 1)·pitch / 2 above it.
    const double first = top + height / 2 - (count - 1) * pitch / 2;
    // Width 184 leaves 5 pixels on each side of the 194-wide slot.
    for (std::size_t i = 0; i < lines.size(); ++i)
      drawText(surface, lines[i], middle, first + static_cast<double>(i) * pitch, 184,
               {.color = u"#FFFFFF", .bold = true, .size = size, .align = TextAlign::Center, .fit = true});
  }
}

}  // namespace qv
