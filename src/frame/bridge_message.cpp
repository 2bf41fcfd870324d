#include "frame/bridge_message.h"

#include <algorithm>
#include <random>

#include "frame/uri_rules.h"

namespace qv::frame {

namespace {

// The deepest nesting of arrays and objects in a JSON text, counted outside
// strings; stops counting once past `limit`.
int jsonDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

DecodedMessage decodeBridgeMessage(RawMessage raw, std::string_view expected_secret, UploadStore* uploads) {
  DecodedMessage out;
  if (!raw.is_object) {
    out.refusal = "unreadable call";
    return out;
  }
  if (!raw.secret || expected_secret.empty() || !sameSecret(*raw.secret, expected_secret)) {
    out.refusal = "the bridge answers only the main frame of the application's own pages";
    return out;
  }
  if (!raw.name || !raw.args || raw.bin_kind == RawMessage::Bin::Other) {
    out.refusal = "unreadable call";
    return out;
  }
  BridgeMessage message;
  message.name = std::move(*raw.name);
  if (jsonDepth(*raw.args, kMaxArgumentDepth) > kMaxArgumentDepth) {
    out.refusal = "unreadable arguments for `" + message.name + "`: nested too deeply";
    return out;
  }
  message.args = nlohmann::json::parse(*raw.args, nullptr, false);
  if (message.args.is_discarded()) {
    out.refusal = "unreadable arguments for `" + message.name + "`";
    return out;
  }
  for (RawBinary& entry : raw.bin) {
    if (!entry.base64 && entry.upload) {
      std::optional<Upload> upload = uploads ? uploads->take(*entry.upload) : std::nullopt;
      if (!upload) {
        out.refusal = "invalid argument `" + entry.key + "` for command `" + message.name +
                      "`: no pending upload of this window has that id";
        return out;
      }
      if (upload->sealed) {
        message.binary.erase(entry.key);
        message.over_limit.erase(entry.key);
        message.sealed.insert_or_assign(std::move(entry.key), std::move(upload->sealed));
        continue;
      }
      if (upload->over_limit) message.over_limit.insert(entry.key);
      message.sealed.erase(entry.key);
      message.binary.insert_or_assign(std::move(entry.key), std::move(upload->bytes));
      continue;
    }
    std::vector<std::uint8_t> bytes;
    if (!entry.base64 || !decodeBase64(*entry.base64, bytes)) {
      out.refusal = "invalid argument `" + entry.key + "` for command `" + message.name + "`: unreadable bytes";
      return out;
    }
    entry.base64.reset();  // the text is no longer needed while the rest decodes
    message.over_limit.erase(entry.key);
    message.sealed.erase(entry.key);
    message.binary.insert_or_assign(std::move(entry.key), std::move(bytes));
  }
  out.message = std::move(message);
  return out;
}

std::string newBridgeSecret() {
  std::random_device source;
  static const char digits[] = "0123456789abcdef";
  std::string secret;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = source();
    for (int k = 0; k < 8; ++k, word >>= 4) secret += digits[word & 15];
  }
  return secret;
}

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace qv::frame
