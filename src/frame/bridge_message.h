// The decoding of one bridge message from a page, shared by every backend:
// a backend only reads the message's fields as it received them (RawMessage),
// and everything that judges them happens here, without touching the
// platform, so that it can be fuzzed natively.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/upload_store.h"

namespace qv::frame {

// One field of the message's "bin" object as the backend found it: the bytes
// as Base64 text, or the id of the window's pending upload ({"upload": id}).
struct RawBinary {
  std::string key;
  std::optional<std::string> base64 = std::nullopt;  // nothing when the entry is not a string
  std::optional<std::string> upload = std::nullopt;  // nothing unless an object with a string "upload"
};

// A message as the backend received it; nothing is checked yet.
struct RawMessage {
  bool is_object = false;
  std::optional<std::string> name;    // each nothing when absent or not a string
  std::optional<std::string> secret;
  std::optional<std::string> args;    // the arguments as JSON text
  // Instead of `args`: the id of the window's pending upload that holds the
  // arguments' JSON text as UTF-8 (a large event's payload crosses so, as one
  // sealed file rather than as a string the web view copies several times).
  std::optional<std::string> args_upload;
  enum class Bin { Absent, Object, Other } bin_kind = Bin::Absent;
  std::vector<RawBinary> bin;
};

struct BridgeMessage {
  std::string name;
  nlohmann::json args;
  std::map<std::string, std::vector<std::uint8_t>> binary;
  // Entries whose upload was over kMaxUploadBytes: no bytes, only the fact.
  std::set<std::string> over_limit = {};
  // Entries whose upload came as a sealed file: read from there, not from `binary`.
  std::map<std::string, std::shared_ptr<const SealedFile>> sealed = {};
  // For the calls that relay an event: the arguments' "payload" as the JSON
  // text it came in (kept out of `args`), so that it reaches the listeners as
  // sent; nothing when the arguments have none.
  std::optional<std::string> payload = std::nullopt;
};

// Either the message or the text the call is rejected with; never both.
struct DecodedMessage {
  std::optional<BridgeMessage> message;
  std::string refusal;
};

// Deeper arguments are refused: the frame's JSON writer recurses.
inline constexpr int kMaxArgumentDepth = 128;

// Reads JSON text as a page's script writes it. Strings come out in the
// host's form (frame/wtf8.h): the escape of a lone surrogate, which
// JSON.stringify writes, is kept rather than refused. Nothing when the text
// is not JSON. Deeper nesting than kMaxArgumentDepth is refused too.
std::optional<nlohmann::json> readJsonText(std::string_view text);
// The JSON text of a value, strings in the host's form: a lone surrogate is
// written as its \uXXXX escape, and a byte that starts no sequence as U+FFFD.
std::string writeJsonText(const nlohmann::json& value);
// The same for one string, without making a value of it first.
std::string writeJsonString(std::string_view text);

// Checks the per-load secret first (an empty expected secret matches nothing),
// then the name, the arguments and every binary entry. The arguments of
// "event:emit" and "event:emit_to" keep their payload as text. An upload entry takes
// its bytes out of `uploads` (the calling window's store), so each upload
// serves one message; without a store no upload entry is read.
DecodedMessage decodeBridgeMessage(RawMessage raw, std::string_view expected_secret, UploadStore* uploads = nullptr);

// 32 hexadecimal digits from the system's random source, for one page load.
std::string newBridgeSecret();

// Compares without stopping at the first difference.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace qv::frame
