// The embedded files: every page, script, style sheet, WebAssembly module and
// example workbook, each stored as one Brotli stream and keyed by its absolute
// path below the application's origin. The table is constant data; lookups
// decode into a fresh buffer and never change it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

struct AssetEntry {
  std::string_view key;       // "/index.html", "/assets/main-XXXXXXXX.js", ...
  const std::uint8_t* data;   // one complete Brotli stream
  std::size_t size;
};

// Parameters of the exact-key map: a seeded FNV-1a hash that sends every key
// to its own slot of a power-of-two table. Found at build time.
struct AssetHashParams {
  std::uint32_t seed = 0;
  std::span<const std::int16_t> slots;  // entry index per slot, -1 when empty
};

std::uint32_t assetKeyHash(std::uint32_t seed, std::string_view key);

// Finds a seed and slot table for the keys (used by the build tool and tests).
struct AssetHashBuild {
  std::uint32_t seed = 0;
  std::vector<std::int16_t> slots;
};
AssetHashBuild buildAssetHash(const std::vector<std::string_view>& keys);

class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::span<const AssetEntry> entries, AssetHashParams hash,
             std::span<const std::string_view> scriptHashes,
             std::map<std::string, std::vector<std::string>> page_hashes = {});

  // The decoded bytes of the entry, or nothing when the key is not in the table
  // or its stream does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // Every (key, decoded bytes) pair; entries that do not decode are left out.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> all() const;
  // The frame's own script hashes followed by the page's own hash sources.
  std::vector<std::string> scriptHashes(std::string_view page_key) const;
  std::size_t size() const { return entries_.size(); }
  std::span<const AssetEntry> entries() const { return entries_; }

  struct Served {
    std::string key;
    std::vector<std::uint8_t> bytes;
    std::string content_type;
  };
  // Answers a request path (everything after the origin, query and fragment
  // included) by the candidate rules; falls back to the main page.
  // Nothing only when even the main page is missing or corrupt.
  std::optional<Served> serve(std::string_view request_path) const;

 private:
  std::span<const AssetEntry> entries_;
  AssetHashParams hash_;
  std::span<const std::string_view> script_hashes_;
  std::map<std::string, std::vector<std::string>> page_hashes_;
};

// Path below the origin → the key candidates tried, in order.
std::vector<std::string> assetCandidates(std::string_view request_path);
// Decodes %XX escapes; byte runs that are not UTF-8 become U+FFFD.
std::string percentDecodeUtf8(std::string_view text);
// Content type from the leading bytes, then from the extension of the key.
std::string assetContentType(std::string_view key, std::span<const std::uint8_t> bytes);

}  // namespace qv
