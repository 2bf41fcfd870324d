// The one capability: which frame facilities the pages of which windows may
// ask for. Resolved once into a table of allowed facilities; each request is
// judged by its facility name, the asking window's label and whether the page
// is one of the application's own.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Shell-style match of a whole window label: "*" is any run of characters,
// every other character stands for itself; case-sensitive, no recursion.
bool labelMatches(std::string_view pattern, std::string_view label);
// A pattern compiles when it is non-empty and holds only label characters and "*".
bool labelPatternCompiles(std::string_view pattern);

// Frame facilities are named "group:facility"; the application's own commands
// (save_export, open_download) carry no group and stand outside the capability.
bool isApplicationCommand(std::string_view name);

struct CapabilityEntry {
  std::string facility;
  bool grant = false;  // added to the frame's default sets
};

struct HostCapability {
  std::string identifier = "host-capability";
  std::string description = "Windows of the application's own pages and their frame facilities";
  std::vector<std::string> windows;       // label patterns, in order
  std::vector<CapabilityEntry> commands;  // sorted by facility name
  bool local_only = true;                 // the application's own pages only

  static HostCapability make();
};

// What the frame consults for every facility request; the table never changes
// after start-up, and each check runs under the lock.
class RuntimeAuthority {
 public:
  RuntimeAuthority() = default;
  explicit RuntimeAuthority(HostCapability capability);
  RuntimeAuthority(const RuntimeAuthority&) = delete;
  RuntimeAuthority& operator=(const RuntimeAuthority&) = delete;
  RuntimeAuthority(RuntimeAuthority&& other) noexcept;
  RuntimeAuthority& operator=(RuntimeAuthority&& other) noexcept;

  // Nothing when permitted, else the refusal text.
  std::optional<std::string> check(std::string_view facility, std::string_view window_label, bool own_page) const;
  const HostCapability& capability() const { return capability_; }

 private:
  HostCapability capability_;
  mutable std::mutex lock_;
};

}  // namespace qv
