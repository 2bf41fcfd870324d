/*
 * Decides which frame facilities a window's page may call. make builds the capability from three
 * window label patterns and a fixed facility list sorted by name, and RuntimeAuthority keeps it.
 * check answers each request with a binary search of that list, a test of whether the page is the
 * application's own and a wildcard match of the window label. It returns the refusal text, or
 * nothing when the request is allowed.
 */
#include "config/capability.h"

#include <algorithm>

namespace qv {

namespace {

// These are the characters a window label pattern may hold; labelPatternCompiles accepts them plus
// '*'.
bool isLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}

// The frame's default sets of its core services, plus the three grants.
const CapabilityEntry kFacilities[] = {
    // application
    {"app:version"}, {"app:name"}, {"app:frame_version"}, {"app:identifier"}, {"app:bundle_type"},
    {"app:register_listener"}, {"app:remove_listener"}, {"app:supports_multiple_windows"},
    // dialog
    {"dialog:save", true},
    // events
    {"event:emit"}, {"event:emit_to"}, {"event:listen"}, {"event:unlisten"},
    // images
    {"image:new"}, {"image:from_bytes"}, {"image:from_path"}, {"image:rgba"}, {"image:size"},
    // menus
    {"menu:new"}, {"menu:append"}, {"menu:prepend"}, {"menu:insert"}, {"menu:remove"}, {"menu:remove_at"},
    {"menu:items"}, {"menu:get"}, {"menu:popup"}, {"menu:create_default"}, {"menu:set_as_app_menu"},
    {"menu:set_as_window_menu"}, {"menu:text"}, {"menu:set_text"}, {"menu:is_enabled"}, {"menu:set_enabled"},
    {"menu:set_accelerator"}, {"menu:set_as_windows_menu_for_nsapp"}, {"menu:set_as_help_menu_for_nsapp"},
    {"menu:is_checked"}, {"menu:set_checked"}, {"menu:set_icon"},
    // paths
    {"path:resolve_directory"}, {"path:resolve"}, {"path:normalize"}, {"path:join"}, {"path:dirname"},
    {"path:extname"}, {"path:basename"}, {"path:is_absolute"},
    // resources
    {"resources:close"},
    // tray
    {"tray:new"}, {"tray:get_by_id"}, {"tray:remove_by_id"}, {"tray:set_icon"}, {"tray:set_menu"},
    {"tray:set_tooltip"}, {"tray:set_title"}, {"tray:set_visible"}, {"tray:set_temp_dir_path"},
    {"tray:set_icon_as_template"}, {"tray:set_icon_with_as_template"}, {"tray:set_show_menu_on_left_click"},
    // web views
    {"webview:get_all_webviews"}, {"webview:webview_position"}, {"webview:webview_size"},
    {"webview:internal_toggle_devtools"}, {"webview:create_webview_window", true},
    // windows
    {"window:get_all_windows"}, {"window:scale_factor"}, {"window:inner_position"}, {"window:outer_position"},
    {"window:inner_size"}, {"window:outer_size"}, {"window:is_fullscreen"}, {"window:is_minimized"},
    {"window:is_maximized"}, {"window:is_focused"}, {"window:is_decorated"}, {"window:is_resizable"},
    {"window:is_maximizable"}, {"window:is_minimizable"}, {"window:is_closable"}, {"window:is_visible"},
    {"window:is_enabled"}, {"window:title"}, {"window:current_monitor"}, {"window:primary_monitor"},
    {"window:monitor_from_point"}, {"window:available_monitors"}, {"window:cursor_position"}, {"window:theme"},
    {"window:is_always_on_top"}, {"window:activity_name"}, {"window:scene_identifier"},
    {"window:internal_toggle_maximize"}, {"window:set_title", true},
};

}  // namespace

bool labelPatternCompiles(std::string_view pattern) {
  return !pattern.empty() && std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == '*' || isLabelChar(c); });
}

// Tracing "a*b" against "axbyb": after the star, each mismatch resets p to just past the star and
// moves mark one label character on. The star thus swallows "x", then "xb", then "xby", and the
// final 'b' matches. Without a star, any mismatch fails, so "main" does not match "main2".
bool labelMatches(std::string_view pattern, std::string_view label) {
  // Greedy wildcard matching with one backtrack point: linear, no recursion.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Any name without a colon counts as an application command.
bool isApplicationCommand(std::string_view name) { return name.find(':') == std::string_view::npos; }

// The patterns admit the main window and any editor or preview window. Sorting by facility name is
// what the lower_bound in check requires.
HostCapability HostCapability::make() {
  HostCapability c;
  c.windows = {"main", "rack-editor-*", "rack-preview-*"};
  c.commands.assign(std::begin(kFacilities), std::end(kFacilities));
  std::sort(c.commands.begin(), c.commands.end(),
            [](const CapabilityEntry& a, const CapabilityEntry& b) { return a.facility < b.facility; });
  return c;
}

RuntimeAuthority::RuntimeAuthority(HostCapability capability) : capability_(std::move(capability)) {}

// std::mutex can be neither moved nor copied, so only the capability moves and each object keeps
// its own lock.
RuntimeAuthority::RuntimeAuthority(RuntimeAuthority&& other) noexcept : capability_(std::move(other.capability_)) {}

RuntimeAuthority& RuntimeAuthority::operator=(RuntimeAuthority&& other) noexcept {
  capability_ = std::move(other.capability_);
  return *this;
}

std::optional<std::string> RuntimeAuthority::check(std::string_view facility, std::string_view window_label,
                                                   bool own_page) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Application commands are allowed before the table, the page or the window is considered.
  if (isApplicationCommand(facility)) return std::nullopt;
  const auto& table = capability_.commands;
  // Binary search for the exact name. A default-constructed authority has an empty table and
  // refuses every grouped facility. The grant flag is not consulted here.
  auto it = std::lower_bound(table.begin(), table.end(), facility,
                             [](const CapabilityEntry& e, std::string_view f) { return e.facility < f; });
  if (it == table.end() || it->facility != facility)
    return "facility `" + std::string(facility) + "` is not allowed";
  // Refusals come in a fixed order: unknown facility, then a page outside the application, then a
  // window that no pattern matches. For example, window:set_title from window rack-preview-3 on
  // the application's own page passes, while from window settings it gets the window refusal.
  if (capability_.local_only && !own_page)
    return "facility `" + std::string(facility) + "` is not allowed for pages outside the application";
  bool matched = std::any_of(capability_.windows.begin(), capability_.windows.end(),
                             [&](const std::string& p) { return labelMatches(p, window_label); });
  if (!matched)
    return "facility `" + std::string(facility) + "` is not allowed in window `" + std::string(window_label) + "`";
  return std::nullopt;
}

}  // namespace qv
