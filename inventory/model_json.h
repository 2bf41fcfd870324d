// The inventory as it crosses between the pages and the core:
// {devices, racks: [{name, devices}], types}, each DeviceRecord with its
// fields in record order. JSON has no shared objects, so a rack's devices
// arrive either as copies of the device records, matched back to them here,
// or as indexes into `devices` (what the pages send, each record once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/json.h"
#include "inventory/model.h"

namespace qv {

Json deviceToJson(const DeviceRecord& d);
// The one writer of the inventory record, each rack listing copies of its
// devices; writeJson gives its text.
Json inventoryToJson(const InventoryData& data);

// The compact form a whole workbook's inventory crosses to the page in, as
// 32-bit little-endian words followed by UTF-16 code units (the WebAssembly
// memory's order), so that the page builds its records straight from a view
// of it, with no text to parse:
//   header: text count, device count, rack count, type count, code units of
//           the texts, byte offset of the texts, flags (kWireLoneSurrogate);
//   each text's end, in code units from the start of the texts;
//   each device: type, name, rack, start, end, description, model, serial,
//           sourceRow (the texts as indexes into the texts, the rest as numbers);
//   each rack: name, its device count, then its devices as indexes;
//   each type;
//   the texts, one after another.
// Each distinct text is written once.
inline constexpr std::size_t kWireHeaderWords = 7;
inline constexpr std::size_t kWireDeviceWords = 9;
// A text holds a surrogate without its pair, which some decoders replace.
inline constexpr std::uint32_t kWireLoneSurrogate = 1;
std::vector<std::uint8_t> inventoryWire(const InventoryData& data);

// The same form written a device at a time while the rows are read, so that
// an import makes no record of its own: the racks and types are gathered
// when it finishes, as the reader gathers them into InventoryData (each in
// order of first use, a rack's devices from the highest end down, in row
// order among equal ends). For devices added in row order, finish() gives
// inventoryWire of the inventory the reader would return.
class InventoryWireWriter {
 public:
  // `expectedDevices` sizes the tables; more may be added.
  explicit InventoryWireWriter(std::size_t expectedDevices);
  ~InventoryWireWriter();
  InventoryWireWriter(InventoryWireWriter&&) noexcept;
  InventoryWireWriter& operator=(InventoryWireWriter&&) noexcept;

  // The texts are copied when first seen; they need not outlive the call.
  void add(TextView type, TextView name, TextView rack, int start, int end, TextView description, TextView model,
           TextView serial, int sourceRow);
  std::size_t devices() const;
  // The wire bytes; call once.
  std::vector<std::uint8_t> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Raises std::invalid_argument when the value is not shaped like an
// inventory (a list that is no list, a device that is no record, a U
// position or row that is no integer, an index out of range). Absent or null
// lists count as empty, absent or null texts as the empty text. A rack entry
// that matches no device record (the page replaced one of the two) is kept
// as given and appended to `devices`, so the rack still draws what the page
// holds.
InventoryData inventoryFromJson(const Json& value);

// The inventory argument as the pages send it, read straight from the text of
// a request at `pos` into records, without a tree of values: an object of
// "devices" (records whose texts are strings and whose U positions and rows
// are integers), "racks" (a name and indexes into devices) and "types" (strings).
// Whatever is outside that form (a field of another kind, a key twice or one
// no record has, a rack listing records, text that is no JSON) gives nullopt,
// and the caller reads the value as JSON with inventoryFromJson, which then
// decides; so both ways give the same inventory. On success `pos` is just past
// the value.
std::optional<InventoryData> readInventoryText(TextView text, std::size_t& pos);

}  // namespace qv
