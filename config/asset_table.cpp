/*
 * Serves the embedded files from a perfect-hash table of Brotli streams. assetCandidates strips
 * the query from a request path, percent-decodes it with UTF-8 repair and normalises separators
 * into four keys. serve tries these keys in order through get, which hashes each one with
 * assetKeyHash, confirms the exact key and decodes the stream. assetContentType then names the
 * result from its leading bytes or its extension. buildAssetHash finds the seed and slot table
 * that get relies on.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

namespace qv {

namespace {

// Every stored file is far below this; a stream that claims more is corrupt.
constexpr std::size_t kMaxDecoded = 512u * 1024u * 1024u;

// Decodes with the streaming API into a buffer that starts at four times the input or 4096 bytes,
// whichever is larger, and doubles while the decoder asks for more room. A 1000-byte stream starts
// with 4096 bytes. Once the 512 MiB cap is reached, the loop stops still needing output and the
// result is nothing.
std::optional<std::vector<std::uint8_t>> brotliDecode(const std::uint8_t* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.resize(std::max<std::size_t>(size * 4, 4096));
  std::size_t avail_in = size;
  const std::uint8_t* next_in = data;
  std::size_t written = 0;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (true) {
    std::size_t avail_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // written counts from the buffer start, so it stays valid after out is resized, and the
    // pointers for the next round are rebuilt from it.
    written = out.size() - avail_out;
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    if (out.size() >= kMaxDecoded) break;
    out.resize(std::min(out.size() * 2, kMaxDecoded));
  }
  BrotliDecoderDestroyInstance(st);
  // A stream must end exactly where the stored bytes end.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  // Trims the unused tail of the last doubled buffer.
  out.resize(written);
  return out;
}

// Only the byte side is folded to lower case, so word must be given in lower case. Callers keep at
// within bytes.size(), because the subtraction is unsigned.
bool iequalsPrefix(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view word) {
  if (bytes.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    unsigned char c = bytes[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view sig) {
  return bytes.size() >= sig.size() && std::equal(sig.begin(), sig.end(), bytes.begin(),
                                                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Takes the text after the last dot of the final path segment: "/a.b/c" has no extension, while
// "/x/main.js" gives "js".
std::string_view extensionOf(std::string_view key) {
  std::size_t slash = key.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

// Rebuilds a key with exactly one '/' before each non-empty segment and treats a backslash as '/'.
// So a\b//c.js becomes "/a/b/c.js", and an empty or all-separator path becomes "/".
std::string keyOf(std::string_view candidate) {
  std::string key;
  std::size_t i = 0;
  // The inclusive bound lets the final segment, which has no separator after it, be appended.
  while (i <= candidate.size()) {
    std::size_t j = candidate.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = candidate.size();
    if (j > i) {
      key += '/';
      key.append(candidate.substr(i, j - i));
    }
    i = j + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Seeded FNV-1a: the seed, spread by a multiply, changes the starting value. The closing
// shift-and-multiply rounds mix the high bits into the low bits that the slot mask keeps.
std::uint32_t assetKeyHash(std::uint32_t seed, std::string_view key) {
  std::uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

AssetHashBuild buildAssetHash(const std::vector<std::string_view>& keys) {
  // Slots store entry indices as int16_t, so 32767 keys is the most that fit.
  if (keys.size() > 32767) throw std::length_error("too many embedded files");
  // Starts at the smallest power of two at least twice the key count, so 5 keys give 16 slots. A
  // power of two lets this loop and get use & (n-1) as the modulus. With no keys, seed 1 succeeds
  // with one empty slot.
  std::size_t nslots = 1;
  while (nslots < keys.size() * 2) nslots *= 2;
  std::vector<std::int16_t> slots;
  for (;; nslots *= 2) {
    // Tries seeds 1 to 20000 for each table size and doubles the size when none of them gives
    // every key a slot of its own; the first seed without a collision wins.
    for (std::uint32_t seed = 1; seed <= 20000; ++seed) {
      slots.assign(nslots, -1);
      bool ok = true;
      for (std::size_t i = 0; i < keys.size() && ok; ++i) {
        std::size_t s = assetKeyHash(seed, keys[i]) & (nslots - 1);
        if (slots[s] >= 0) ok = false;
        else slots[s] = static_cast<std::int16_t>(i);
      }
      if (ok) return {seed, slots};
    }
  }
}

AssetTable::AssetTable(std::span<const AssetEntry> entries, AssetHashParams hash,
                       std::span<const std::string_view> scriptHashes,
                       std::map<std::string, std::vector<std::string>> page_hashes)
    : entries_(entries), hash_(hash), script_hashes_(scriptHashes), page_hashes_(std::move(page_hashes)) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  // A default-constructed table has no slots, so every lookup finds nothing.
  if (hash_.slots.empty()) return std::nullopt;
  // Any string hashes to some slot, so the stored key is compared before decoding. The index check
  // rejects slot values outside the entry span.
  std::size_t s = assetKeyHash(hash_.seed, key) & (hash_.slots.size() - 1);
  std::int16_t idx = hash_.slots[s];
  if (idx < 0 || static_cast<std::size_t>(idx) >= entries_.size()) return std::nullopt;
  const AssetEntry& e = entries_[idx];
  if (e.key != key) return std::nullopt;
  return brotliDecode(e.data, e.size);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> AssetTable::all() const {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  for (const AssetEntry& e : entries_) {
    // Entries whose streams fail to decode are skipped, so the result may hold fewer pairs than
    // size().
    if (auto bytes = brotliDecode(e.data, e.size)) out.emplace_back(std::string(e.key), std::move(*bytes));
  }
  return out;
}

std::vector<std::string> AssetTable::scriptHashes(std::string_view page_key) const {
  // The shared hashes come first; a page without its own entry gets them alone.
  std::vector<std::string> out(script_hashes_.begin(), script_hashes_.end());
  auto it = page_hashes_.find(std::string(page_key));
  if (it != page_hashes_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

// The first pass turns each %XX with two hex digits into one byte and leaves any other '%' as it
// is, so "%4" at the end and "%zz" stay literal. A decoded %2F becomes a '/' that keyOf later
// splits on.
std::string percentDecodeUtf8(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Replace each maximal ill-formed subpart by U+FFFD.
  std::string out;
  out.reserve(bytes.size());
  const std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    unsigned char b0 = bytes[i];
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    int need = 0;
    // lo and hi bound only the second byte. They exclude overlong forms after E0 and F0,
    // surrogates after ED and values above U+10FFFF after F4. Lead bytes 80 to C1 and F5 to FF
    // leave need at zero.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
    else if (b0 == 0xE0) { need = 2; lo = 0xA0; }
    else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) need = 2;
    else if (b0 == 0xED) { need = 2; hi = 0x9F; }
    else if (b0 == 0xF0) { need = 3; lo = 0x90; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
    else if (b0 == 0xF4) { need = 3; hi = 0x8F; }
    if (need == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      unsigned char lim_lo = k == 0 ? lo : 0x80, lim_hi = k == 0 ? hi : 0xBF;
      if (j >= n || static_cast<unsigned char>(bytes[j]) < lim_lo || static_cast<unsigned char>(bytes[j]) > lim_hi) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(bytes, i, j - i);
    } else {
      out += kReplacement;
    }
    // On a bad or missing continuation byte, j stops on that byte and the bytes before it become
    // one U+FFFD. The offending byte is then examined again as a possible lead, so E2 82 41 gives
    // U+FFFD followed by 'A'.
    i = j;
  }
  return out;
}

// Example: "/docs/?x=1" gives /docs, /docs.html, /docs/index.html and /index.html. The root "/"
// becomes index.html, so its first candidate is already the main page. Only one trailing slash and
// one leading slash are removed before keyOf normalises the rest.
std::vector<std::string> assetCandidates(std::string_view request_path) {
  std::string_view p = request_path;
  std::size_t cut = p.find_first_of("?#");
  if (cut != std::string_view::npos) p = p.substr(0, cut);
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = percentDecodeUtf8(p);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);
  std::vector<std::string> out;
  out.reserve(4);
  out.push_back(keyOf(path));
  for (std::string_view suffix : {std::string_view(".html"), std::string_view("/index.html")}) {
    std::string candidate = path;
    candidate.append(suffix);
    out.push_back(keyOf(candidate));
  }
  // The main page always comes last, so any path that matches nothing falls back to it.
  out.emplace_back("/index.html");
  return out;
}

// Sniffing wins over the extension. A body that opens with an optional BOM, whitespace and
// "<!doctype html" followed by '>', a space, a tab or a line break is HTML whatever its key.
// Extensions are compared case-sensitively, and an unknown one falls back to text/html.
std::string assetContentType(std::string_view key, std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  if (startsWith(bytes, "\xEF\xBB\xBF")) at = 3;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\f')) ++at;
  if (iequalsPrefix(bytes, at, "<!doctype html") && bytes.size() > at + 14 &&
      (bytes[at + 14] == '>' || bytes[at + 14] == ' ' || bytes[at + 14] == '\t' || bytes[at + 14] == '\n' || bytes[at + 14] == '\r'))
    return "text/html";
  std::string_view ext = extensionOf(key);
  // Workbooks, documents and plain archives share the zip signature, so only the extension tells
  // them apart.
  if (startsWith(bytes, std::string_view("PK\x03\x04", 4))) {
    if (ext == "xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (ext == "docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    return "application/zip";
  }
  // The web view compiles a module fetched by streaming only under this type.
  if (startsWith(bytes, std::string_view("\0asm", 4))) return "application/wasm";
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  static const std::pair<std::string_view, std::string_view> kByExtension[] = {
      {"css", "text/css"},           {"html", "text/html"},       {"js", "text/javascript"},
      {"mjs", "text/javascript"},    {"json", "application/json"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},          {"ico", "image/x-icon"},      {"wasm", "application/wasm"},
      {"woff2", "font/woff2"},
  };
  for (const auto& [e, type] : kByExtension)
    if (ext == e) return std::string(type);
  return "text/html";
}

std::optional<AssetTable::Served> AssetTable::serve(std::string_view request_path) const {
  // The first candidate that both exists and decodes wins. The returned key tells the caller which
  // one matched, such as /index.html for a fallback.
  for (std::string& key : assetCandidates(request_path)) {
    if (auto bytes = get(key)) {
      std::string type = assetContentType(key, *bytes);
      return Served{std::move(key), std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

}  // namespace qv
