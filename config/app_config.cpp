/*
 * Checks and assembles the application's start-up record. parseSemver reads three dotted numbers
 * through readNumber, then optional pre-release and build parts through identifiersOk. parseDevUrl
 * screens the development address. build_app_context fills in the record and the main window, runs
 * the version, address and window-pattern checks, and only then moves in the asset table and the
 * authority.
 */
#include "config/app_config.h"

#include <stdexcept>

namespace qv {

namespace {

// Advances i past a run of digits and converts it. It fails on no digits, on more than 19 digits
// or on a leading zero, so "01" fails while "0" passes. Nineteen digits always fit an unsigned
// 64-bit value, so std::stoull cannot overflow here.
bool readNumber(const std::string& s, std::size_t& i, std::uint64_t& out) {
  std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == start || i - start > 19) return false;
  if (s[start] == '0' && i - start > 1) return false;  // no leading zeros
  out = std::stoull(s.substr(start, i - start));
  return true;
}

// Checks a dot-separated list: every identifier must be non-empty and made of ASCII letters,
// digits and '-'. With the flag set, an all-digit identifier may not start with '0', so "rc.01"
// fails as a pre-release but passes as build data. A leading, trailing or doubled dot yields an
// empty identifier and fails.
bool identifiersOk(const std::string& part, bool numeric_no_leading_zero) {
  if (part.empty()) return false;
  std::size_t i = 0;
  // The bound is inclusive so the last identifier, which ends at part.size(), is still read; i
  // then becomes size()+1 and the loop stops.
  while (i <= part.size()) {
    std::size_t j = part.find('.', i);
    if (j == std::string::npos) j = part.size();
    std::string id = part.substr(i, j - i);
    if (id.empty()) return false;
    bool digits = true;
    for (char c : id) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') digits = false;
    }
    if (numeric_no_leading_zero && digits && id.size() > 1 && id[0] == '0') return false;
    i = j + 1;
  }
  return true;
}

}  // namespace

std::optional<SemVer> parseSemver(const std::string& text) {
  SemVer v;
  std::size_t i = 0;
  // Each of the first two numbers must be followed by a dot, which text[i++] consumes, so "1.0"
  // fails at the missing second dot.
  if (!readNumber(text, i, v.major) || i >= text.size() || text[i++] != '.') return std::nullopt;
  if (!readNumber(text, i, v.minor) || i >= text.size() || text[i++] != '.') return std::nullopt;
  if (!readNumber(text, i, v.patch)) return std::nullopt;
  // The pre-release part runs from '-' up to the first '+' or the end; for "1.2.3-rc.1+b5" it is
  // "rc.1" and i stops on the '+'.
  if (i < text.size() && text[i] == '-') {
    std::size_t end = text.find('+', i);
    if (end == std::string::npos) end = text.size();
    v.pre = text.substr(i + 1, end - i - 1);
    if (!identifiersOk(v.pre, true)) return std::nullopt;
    i = end;
  }
  if (i < text.size() && text[i] == '+') {
    v.build = text.substr(i + 1);
    if (!identifiersOk(v.build, false)) return std::nullopt;
    i = text.size();
  }
  // Any character left over, as in "1.0.14x", makes the whole text invalid.
  if (i != text.size()) return std::nullopt;
  return v;
}

bool parseDevUrl(const std::string& text) {
  std::size_t colon = text.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = text.substr(0, colon);
  if (scheme != "http" && scheme != "https") return false;
  std::string rest = text.substr(colon + 3);
  std::size_t end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  if (authority.empty()) return false;
  // rfind takes the last colon; without one, port is npos and substr keeps the whole authority as
  // the host.
  std::size_t port = authority.rfind(':');
  std::string host = authority.substr(0, port);
  if (host.empty()) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  if (port != std::string::npos) {
    std::string digits = authority.substr(port + 1);
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits)
      if (c < '0' || c > '9') return false;
    if (std::stoul(digits) > 65535) return false;
  }
  return true;
}

// Only the title is set; every other field keeps its WindowConfig default.
WindowConfig defaultPageWindow() {
  WindowConfig w;
  w.title = kProductName;
  return w;
}

AppContext build_app_context(AssetTable assets) {
  AppContext ctx;
  ctx.product_name = kProductName;
  ctx.version = kVersion;
  ctx.identifier = kIdentifier;

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = kProductName;
  main.create_at_startup = true;
  main.width = 980;
  main.height = 680;
  main.min_width = 320;
  main.min_height = 280;
  main.center = true;
  main.drag_drop_to_page = true;
  ctx.windows.push_back(main);

  // The checks run before the asset table passed in is moved into the record, so a failed check
  // throws with ctx still missing assets and authority.
  if (!parseSemver(kVersion))
    throw std::runtime_error(std::string("the version `") + kVersion + "` is not a semantic version");

  if (!parseDevUrl(ctx.build.dev_url))
    throw std::runtime_error("the development server address `" + ctx.build.dev_url + "` does not parse");

  // Every window label pattern must compile before the capability is handed to the authority.
  HostCapability capability = HostCapability::make();
  for (const std::string& pattern : capability.windows)
    if (!labelPatternCompiles(pattern))
      throw std::runtime_error("the window pattern `" + pattern + "` does not compile");

  ctx.assets = std::move(assets);
  // RuntimeAuthority cannot be copied, so the capability moves into a new authority, which is then
  // move-assigned.
  ctx.authority = RuntimeAuthority(std::move(capability));
  return ctx;
}

}  // namespace qv
