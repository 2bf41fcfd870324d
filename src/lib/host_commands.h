// The application's two own commands and the dispatcher that the frame calls
// for every command call of a page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/frame.h"

namespace qv {

inline constexpr const char* download_site_host = "downloads.quorvane.com";
inline constexpr std::size_t kMaxExportBytes = 104857600;  // 100 × 1,048,576

enum class MessageLanguage { ZhCN, ZhTW, En };
// Exactly "zh-TW" and exactly "en" pick those; anything else, absent included, Simplified Chinese.
MessageLanguage messageLanguage(const std::optional<std::string>& language);

// The extension used by the save check: lower-cased in ASCII, empty when the
// path has no file name or the name has no extension.
std::string exportExtension(std::string_view path);

// A path that names its place on its own, whatever the working folder.
bool isAbsolutePath(std::string_view path);

// A failure while opening or writing: the system's code (0 when none) and text.
struct WriteFailure {
  int code = 0;
  std::string text;  // used when code is 0
};
std::string save_error_message(MessageLanguage language, const WriteFailure& failure);

// Nothing on success, else the one error text. Only an absolute path that
// the save dialog returned to the calling window (`chosen`) is written, and
// only over a regular file or where none exists yet. `over_limit`: the bytes
// were more than the limit and the frame kept none of them.
std::optional<std::string> save_export(const std::string& path, std::span<const std::uint8_t> bytes,
                                       const std::optional<std::string>& language, const frame::DialogPaths& chosen,
                                       bool over_limit = false);

#if defined(__linux__)
// The same, for bytes that arrived as a sealed file: checked from the file
// and copied from it to the target by the system.
std::optional<std::string> save_export(const std::string& path, const frame::SealedFile& bytes,
                                       const std::optional<std::string>& language, const frame::DialogPaths& chosen);
#endif

using Launcher = std::function<std::optional<std::string>(const std::string& uri)>;
std::optional<std::string> downloadAddress(std::string_view platform);
std::optional<std::string> open_download(const std::string& platform, const Launcher& launch);

// Knows "save_export" and "open_download" (exact names); answers those calls
// itself and reports true, reports false for every other name.
bool dispatch_host_command(frame::CommandCall& call);
// The same, with the launcher of open_download replaced (tests).
bool dispatch_host_command(frame::CommandCall& call, const Launcher& launch);

}  // namespace qv
