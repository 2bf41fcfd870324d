// The diagram workbook: a printable diagram sheet that draws every rack as a
// column of U cells with its devices as merged, coloured blocks, and a
// details sheet with one row per device.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/json.h"
#include "inventory/model.h"
#include "inventory/settings.h"

namespace qv {

// Where everything of the diagram sheet stands. Rows and columns count
// from 1, racks and legend entries from 0.
struct DiagramLayout {
  int P = 5;   // racks per row of racks
  int U = 42;  // U positions per rack
  int T = 0;   // legend entries
  int R = 0;   // racks
  int L = 0;   // last column: 4 per rack position, no gap after the last
  int G = 1;   // legend rows
  int F = 7;   // name row of the first row of racks
  int H = 2;   // head rows of a rack: name, and statistics when shown
  int S = 47;  // rows from one row of racks to the next

  static DiagramLayout of(const InventoryData& data, const DiagramSettings& settings);
  std::uint32_t column(std::size_t k) const { return static_cast<std::uint32_t>((k % P) * 4 + 1); }
  std::uint32_t nameRow(std::size_t k) const { return static_cast<std::uint32_t>(F + (k / P) * S); }
  std::uint32_t uRow(std::size_t k, int u) const { return nameRow(k) + static_cast<std::uint32_t>(H + (U - u)); }
  std::uint32_t legendRow(std::size_t k) const { return static_cast<std::uint32_t>(5 + k / P); }
  // Two rows below the last U row of the last row of racks.
  std::uint32_t printLastRow() const;
};

// The font size of a device block, in points, unrounded.
double deviceFontSize(int units, const std::vector<Text>& lines);

// The .xlsx bytes. Settings that validateSettings refuses raise InputError;
// an inventory that breaks its own rules (a device outside 1..maxU, two
// devices on one U of a rack) raises std::runtime_error with a message in
// the settings' language, never a broken file.
std::vector<std::uint8_t> generateExcelDiagram(const InventoryData& data, const Json& settings);

}  // namespace qv
