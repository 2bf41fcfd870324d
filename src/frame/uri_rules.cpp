#include "frame/uri_rules.h"

#include <algorithm>
#include <array>

namespace qv::frame {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The scheme of an absolute address, or nothing for a relative one.
std::optional<std::string_view> schemeOf(std::string_view uri) {
  std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::size_t stop = uri.find_first_of("/?#");
  if (stop != std::string_view::npos && stop < colon) return std::nullopt;
  if (!isAlpha(uri[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i)
    if (!isAlpha(uri[i]) && !isDigit(uri[i]) && uri[i] != '+' && uri[i] != '-' && uri[i] != '.') return std::nullopt;
  return uri.substr(0, colon);
}

bool nameChars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

std::optional<std::string> ownRequestPath(std::string_view uri) {
  auto scheme = schemeOf(uri);
  if (!scheme || !iequals(*scheme, kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(scheme->size() + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // Exactly the one host: no user part, no port, no other name.
  if (!iequals(authority, kHost)) return std::nullopt;
  std::string path(end == std::string_view::npos ? std::string_view() : rest.substr(end));
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  return path;
}

std::optional<std::string> pageAddress(std::string_view url) {
  if (schemeOf(url)) {
    auto path = ownRequestPath(url);
    if (!path) return std::nullopt;
    return std::string(kOrigin) + *path;
  }
  // A network-path reference ("//host/...") names another origin.
  if (url.substr(0, 2) == "//" || url.substr(0, 2) == "\\\\") return std::nullopt;
  std::string_view p = url;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  return std::string(kOrigin) + "/" + std::string(p);
}

bool navigationAllowed(std::string_view uri) {
  if (ownRequestPath(uri)) return true;
  // The pages use no frames: about:srcdoc would let markup a page builds run
  // as a document of its own, so only the empty document is let through.
  return uri == "about:blank";
}

bool mayOfferSealedUpload(bool main_frame, std::string_view document_uri, std::string_view document_origin) {
  return main_frame && ownRequestPath(document_uri) && document_origin == kOrigin;
}

bool validLabel(std::string_view label) { return nameChars(label); }
bool validEventName(std::string_view name) { return nameChars(name); }

std::string caseBlindPattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    if (isAlpha(c)) {
      out += '[';
      out += lower(c);
      out += static_cast<char>(lower(c) - 'a' + 'A');
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qv::frame

namespace qv::frame {

bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
  }();
  out.clear();
  if (text.size() % 4 != 0) return false;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad) return false;  // data after padding
        v[k] = table[c];
        if (v[k] < 0) return false;
      }
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return true;
}

std::optional<std::size_t> decimalSize(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

}  // namespace qv::frame
