// Arbitrary bridge messages through the frame's decoder and on into the
// host's dispatcher, as a page's script could send them. Besides the
// sanitizers' own findings, the target traps when a message is neither
// decoded nor refused (or both), when a decoded call is answered other than
// exactly once, or when the arguments cannot be written back as JSON.
//
// Input: one byte of flags, then the fields separated by NUL bytes: name,
// secret, arguments (JSON text), then binary entries as key, value pairs. A
// value starting with "@" is an upload entry: "@" alone names the window's
// pending upload (a small complete one), "@!" the same upload announced over
// the limit, "@?" one with parts missing, and "@" + text the id text.
// Besides, the target traps when one upload is decoded for two entries or
// stays pending after a message took it.
//   flags bit 0  the message is an object
//         bit 1  it has a name          bit 2  it has a secret
//         bit 3  the secret is this load's own (else the field's text)
//         bit 4  it has arguments       bits 5-6  bin: absent, object, other, object
//         bit 7  every second binary entry is not a string
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame/bridge_message.h"
#include "frame/frame.h"
#include "lib/host_commands.h"

namespace qv::frame {
// The fuzzer starts no program.
std::optional<std::string> openWithDefaultHandler(const std::string&) { return std::string("not here"); }
}  // namespace qv::frame

namespace {

constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";

std::vector<std::string> fields(std::string_view rest) {
  std::vector<std::string> out;
  while (true) {
    std::size_t nul = rest.find('\0');
    out.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace qv::frame;
  const std::uint8_t flags = data[0];
  std::vector<std::string> f = fields(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  f.resize(std::max<std::size_t>(f.size(), 3));

  RawMessage raw;
  raw.is_object = flags & 1;
  if (flags & 2) raw.name = f[0];
  if (flags & 4) raw.secret = (flags & 8) ? std::string(kSecret) : f[1];
  if (flags & 16) raw.args = f[2];
  static const RawMessage::Bin kinds[] = {RawMessage::Bin::Absent, RawMessage::Bin::Object, RawMessage::Bin::Other,
                                          RawMessage::Bin::Object};
  raw.bin_kind = kinds[(flags >> 5) & 3];
  UploadStore store;
  // Without arguments as text, a non-empty third field is their text as an
  // upload, which an upload for an entry below replaces (and so refuses).
  if (!(flags & 16) && !f[2].empty()) {
    raw.args_upload = store.begin(f[2].size());
    std::size_t at = 0;
    (void)store.receive(*raw.args_upload, 0, [&](std::uint8_t* into, std::size_t n) {
      n = std::min(n, f[2].size() - at);
      std::copy_n(f[2].data() + at, n, into);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    });
  }
  std::string pending_id;
  bool pending_whole = false;
  int references = 0;  // entries naming the pending upload
  auto pending = [&](char kind) {
    if (!pending_id.empty()) return pending_id;
    static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2};
    std::size_t size = kind == '!' ? kMaxUploadBytes + 1 : sizeof kPng;
    pending_id = store.begin(size);
    std::size_t at = 0, stop = kind == '?' ? 4 : sizeof kPng;
    if (kind != '!')
      (void)store.receive(pending_id, 0, [&](std::uint8_t* into, std::size_t n) {
        n = std::min(n, stop - at);
        std::copy_n(kPng + at, n, into);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
      });
    pending_whole = store.complete();
    return pending_id;
  };
  if (raw.bin_kind == RawMessage::Bin::Object) {
    for (std::size_t i = 3; i < f.size(); i += 2) {
      RawBinary entry{f[i]};
      bool not_string = (flags & 128) && ((i - 3) / 2) % 2 == 1;
      if (!not_string && i + 1 < f.size()) {
        const std::string& value = f[i + 1];
        if (!value.empty() && value[0] == '@') {
          bool own = value.size() == 1 || (value.size() == 2 && (value[1] == '!' || value[1] == '?'));
          entry.upload = own ? pending(value.size() == 2 ? value[1] : ' ') : value.substr(1);
          references += own;
        } else {
          entry.base64 = value;
        }
      }
      raw.bin.push_back(std::move(entry));
    }
  }

  DecodedMessage decoded = decodeBridgeMessage(std::move(raw), kSecret, &store);
  if (decoded.message.has_value() == !decoded.refusal.empty()) std::abort();
  if (decoded.message && references > 1) std::abort();  // one upload served two entries
  if (decoded.message && references == 1 && (store.pending() || !pending_whole)) std::abort();
  if (!decoded.message) return 0;

  BridgeMessage& m = *decoded.message;
  // The frame writes arguments back out, and relays a payload kept as text
  // into a page's script: both must read as JSON again.
  if (!readJsonText(writeJsonText(m.args))) std::abort();
  if (m.payload && !readJsonText(*m.payload)) std::abort();

  int answers = 0;
  CommandCall call(m.name, std::move(m.args), std::move(m.binary), [&](bool, const nlohmann::json& v) {
    ++answers;
    (void)v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  });
  call.setOverLimit(std::move(m.over_limit));
  bool handled = qv::dispatch_host_command(call, [](const std::string&) { return std::optional<std::string>(); });
  if (handled && answers != 1) std::abort();
  if (!handled && answers != 0) std::abort();
  return 0;
}
