// The application's own configuration: constant data assembled once at
// start-up into one record and never changed afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/capability.h"

namespace qv {

inline constexpr const char* kProductName = "Quorvane";
inline constexpr const char* kVersion = "1.0.14";
inline constexpr const char* kIdentifier = "com.quorvane.quorvane";

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};
// Strict semantic-version reading ("1.0.14", "1.2.3-rc.1+b5"); nothing when it does not parse.
std::optional<SemVer> parseSemver(const std::string& text);
// True for an absolute http(s) address with a host, as the development server's.
bool parseDevUrl(const std::string& text);

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the application's origin
  std::string title;
  bool create_at_startup = false;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, visible = true;
  bool drag_drop_to_page = false;  // files dropped from the desktop reach the page
  bool javascript = true, devtools = false;
};

// What a page-created window gets for every value the page does not pass.
WindowConfig defaultPageWindow();

struct BuildValues {
  std::string dev_url = "http://localhost:1420/";
  std::string frontend_dist = "../dist";
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  BuildValues build;
  AssetTable assets;
  RuntimeAuthority authority;
};

// Assembles the record; throws std::runtime_error when a built-in value fails
// its check (version, development address, window patterns).
AppContext build_app_context(AssetTable assets);

// Build-time icon data: six PNG images (32, 16, 24, 48, 64, 256 pixels) and the
// 32-pixel picture decoded.
struct IconImage {
  std::uint32_t size;
  const std::uint8_t* png;
  std::size_t png_size;
};
std::span<const IconImage> embeddedIconImages();
Icon embeddedDefaultIcon();

}  // namespace qv
