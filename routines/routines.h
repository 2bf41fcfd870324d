// The core's routines as the pages call them: a name, JSON arguments and an
// optional byte input, giving a JSON value and optional bytes. The WebAssembly
// exports and the native tests both go through here, so one table of cases
// checks both builds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/json.h"
#include "inventory/model.h"

namespace qv::routines {

struct Result {
  Json value;
  std::vector<std::uint8_t> bytes;
  bool hasBytes = false;
};

// Raises InputError for problems in user data, std::exception otherwise;
// std::invalid_argument when no routine has that name.
Result call(TextView name, const Json::Array& args, std::span<const std::uint8_t> bytes = {});

using Handler = Result (*)(const Json::Array& args, std::span<const std::uint8_t> bytes);
struct Routine {
  std::u16string_view name;
  Handler handler;
  // args[0] is an inventory, taken through checkedInventoryArg.
  bool drawsInventory = false;
};

// A request as the pages send it: the JSON text [name, args...]. The
// inventory argument of a routine that draws one is read straight into
// records when it has the pages' form (readInventoryText), and args[0] then
// holds an empty record in its place; nullopt when the text is no request.
struct Request {
  Text name;
  Json::Array args;
  std::optional<InventoryData> inventory;
};
std::optional<Request> parseRequest(TextView text);
// Calls the routine of a parsed request.
Result call(Request& request, std::span<const std::uint8_t> bytes = {});

// Each module's routines, in a file of its own beside this one.
std::span<const Routine> foundationRoutines();  // routines.cpp
std::span<const Routine> readerRoutines();      // reader_routines.cpp
std::span<const Routine> renderRoutines();      // markup_routines.cpp
std::span<const Routine> pngRoutines();         // png_routines.cpp
std::span<const Routine> exportRoutines();      // excel_routines.cpp
std::span<const Routine> wordRoutines();        // word_routines.cpp

// Lets the call's byte input go once a routine has read all it needs of it
// (the bytes are not looked at after), so that the memory a whole workbook
// took serves the rest of the call. Whoever calls a routine may set what
// letting go means, for that call (the WebAssembly module frees its copy of
// the input); otherwise it does nothing.
void inputRead();
class InputRelease {
 public:
  explicit InputRelease(void (*release)());
  ~InputRelease();
  InputRelease(const InputRelease&) = delete;
  InputRelease& operator=(const InputRelease&) = delete;
};

Result valueResult(Json v);
Result bytesResult(std::vector<std::uint8_t> bytes);

// The text a page's String(value) gives, for arguments taken as text.
Text argText(const Json::Array& args, std::size_t i);
const Json* arg(const Json::Array& args, std::size_t i);
// A settings argument; anything but a record is checked like an empty one, so
// it reports the missing numbers instead of failing on its shape.
const Json& settingsArg(const Json::Array& args, std::size_t i);
// A renderer's inventory argument (args[0]), read only once `settings` have
// been checked, so invalid settings are reported before the inventory's shape.
InventoryData checkedInventoryArg(const Json::Array& args, const Json& settings);

}  // namespace qv::routines
