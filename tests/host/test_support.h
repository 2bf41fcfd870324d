// Small helpers shared by the host's unit tables.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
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
  explicit TempDir(const std::string& prefix = "qv-host-") {
    // A fresh name each time; create_directory reports false for one that exists.
    static std::mt19937_64 rng{std::random_device{}()};
    do {
      path = std::filesystem::temp_directory_path() / std::filesystem::u8path(prefix + std::to_string(rng()));
    } while (!std::filesystem::create_directory(path));
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // UTF-8, as the host commands take paths (also on Windows, where string()
  // would give the ANSI code page).
  std::string operator/(const std::string& name) const {
    std::u8string u = (path / std::filesystem::u8path(name)).u8string();
    return std::string(u.begin(), u.end());
  }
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
