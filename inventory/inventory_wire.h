// The compact form a whole workbook's inventory crosses to the page in, as
// 32-bit little-endian words followed by the texts (the WebAssembly memory's
// order), so that the page builds its records straight from a view of it,
// with no text to parse:
//   header: text count, device count, rack count, type count, code units of
//           the wide texts, byte offset of the texts, flags
//           (kWireLoneSurrogate), bytes of the ASCII texts;
//   each text's end: for a text that is all ASCII, in bytes from the start
//           of the ASCII texts; for any other (a wide text), in code units
//           from the start of the wide texts, with kWireWideText set;
//   each device: type, name, rack, start, end, description, model, serial,
//           sourceRow (the texts as indexes into the texts, the rest as numbers);
//   each rack: name, its device count, then its devices as indexes;
//   each type;
//   the wide texts, one after another, as UTF-16 code units;
//   the ASCII texts, one after another, a byte each code unit.
// Each distinct text is written once. A page makes a one-byte string of
// ASCII text at half the memory, faster than from code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/text.h"
#include "inventory/model.h"

namespace qv {

inline constexpr std::size_t kWireHeaderWords = 8;
inline constexpr std::size_t kWireDeviceWords = 9;
// A text holds a surrogate without its pair, which some decoders replace.
inline constexpr std::uint32_t kWireLoneSurrogate = 1;
// In a text's end: the text is among the wide ones.
inline constexpr std::uint32_t kWireWideText = 0x80000000u;
std::vector<std::uint8_t> inventoryWire(const InventoryData& data);

// The same form written a device at a time while the rows are read, so that
// an import makes no record of its own: the racks and types are gathered
// when it finishes, as the reader gathers them into InventoryData (each in
// order of first use, a rack's devices from the highest end down, in row
// order among equal ends). For devices added in row order, finish() gives
// inventoryWire of the inventory the reader would return.
class InventoryWireWriter {
 public:
  // `expectedDevices` sizes the tables; more may be added. Without
  // `copyTexts`, every text given to add() must live until finish().
  explicit InventoryWireWriter(std::size_t expectedDevices, bool copyTexts = true);
  ~InventoryWireWriter();
  InventoryWireWriter(InventoryWireWriter&&) noexcept;
  InventoryWireWriter& operator=(InventoryWireWriter&&) noexcept;

  // With copyTexts, the texts are copied when first seen; they need not
  // outlive the call.
  void add(TextView type, TextView name, TextView rack, int start, int end, TextView description, TextView model,
           TextView serial, int sourceRow);
  std::size_t devices() const;
  // The wire bytes; call once.
  std::vector<std::uint8_t> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv
