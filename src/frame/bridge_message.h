// The decoding of one bridge message from a page, shared by every backend:
// a backend only reads the message's fields as it received them (RawMessage),
// and everything that judges them happens here, without touching the
// platform, so that it can be fuzzed natively.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::frame {

// One field of the message's "bin" object as the backend found it.
struct RawBinary {
  std::string key;
  std::optional<std::string> base64;  // nothing when the entry is not a string
};

// A message as the backend received it; nothing is checked yet.
struct RawMessage {
  bool is_object = false;
  std::optional<std::string> name;    // each nothing when absent or not a string
  std::optional<std::string> secret;
  std::optional<std::string> args;    // the arguments as JSON text
  enum class Bin { Absent, Object, Other } bin_kind = Bin::Absent;
  std::vector<RawBinary> bin;
};

struct BridgeMessage {
  std::string name;
  nlohmann::json args;
  std::map<std::string, std::vector<std::uint8_t>> binary;
};

// Either the message or the text the call is rejected with; never both.
struct DecodedMessage {
  std::optional<BridgeMessage> message;
  std::string refusal;
};

// Deeper arguments are refused: the frame's JSON writer recurses.
inline constexpr int kMaxArgumentDepth = 128;

// Checks the per-load secret first (an empty expected secret matches nothing),
// then the name, the arguments and every binary entry.
DecodedMessage decodeBridgeMessage(RawMessage raw, std::string_view expected_secret);

// 32 hexadecimal digits from the system's random source, for one page load.
std::string newBridgeSecret();

// Compares without stopping at the first difference.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace qv::frame
