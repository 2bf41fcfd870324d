// Small helpers shared by the host's unit tables.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/frame.h"

namespace qv::test {

inline std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

inline std::vector<std::uint8_t> brotli(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

inline std::string readText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A fresh folder per test, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-host-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// One command call whose answer is kept for inspection.
struct CallResult {
  bool handled = false;
  bool answered = false;
  bool ok = false;
  nlohmann::json value;
};

// `chosen`: the save dialog's answers to the calling window (none by default).
template <typename Dispatch>
CallResult runCall(const std::string& name, nlohmann::json args, Dispatch dispatch,
                    const frame::DialogPaths* chosen = nullptr) {
  CallResult r;
  frame::CommandCall call(name, std::move(args), {}, [&](bool ok, const nlohmann::json& v) {
    r.answered = true;
    r.ok = ok;
    r.value = v;
  }, chosen);
  r.handled = dispatch(call);
  return r;
}

}  // namespace qv::test
