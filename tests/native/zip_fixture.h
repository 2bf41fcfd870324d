// Archives made by code for the tests: a small ZIP writer over zlib's raw
// deflate that can also write what no sound writer does (wrong CRCs, lying
// sizes, foreign methods and flags), so each refusal can be shown.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

inline std::string deflateRaw(std::string_view data, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

inline std::uint32_t zlibCrc(std::string_view data) {
  return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

struct FixtureEntry {
  std::string name;
  std::string data;
  bool deflate = true;
  bool descriptor = false;  // flag bit 3, sizes and CRC after the data (and zero in the local header)
  bool utf8Name = true;     // flag bit 11
  std::uint16_t moreFlags = 0;
  std::optional<std::uint16_t> method;  // declared method, in both headers
  std::optional<std::uint32_t> crc;     // declared CRC
  std::optional<std::uint64_t> compressedSize, uncompressedSize;  // declared sizes
  std::optional<std::string> stored;    // the bytes written as the entry's data
  std::optional<std::uint64_t> localOffset;  // declared local-header offset
};

struct FixtureOptions {
  bool zip64 = false;
  std::string comment;
  std::optional<std::uint64_t> declaredCount;  // entries claimed by the end record
};

namespace detail {
inline void put16(std::string& s, std::uint64_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint64_t v) {
  put16(s, v & 0xFFFF);
  put16(s, (v >> 16) & 0xFFFF);
}
inline void put64(std::string& s, std::uint64_t v) {
  put32(s, v & 0xFFFFFFFF);
  put32(s, v >> 32);
}
}  // namespace detail

inline std::string makeZip(const std::vector<FixtureEntry>& entries, const FixtureOptions& options = {}) {
  using namespace detail;
  std::string out, central;
  for (const FixtureEntry& e : entries) {
    const std::string data = e.stored ? *e.stored : e.deflate ? deflateRaw(e.data) : e.data;
    const std::uint16_t method = e.method ? *e.method : e.deflate ? 8 : 0;
    const std::uint16_t flags = std::uint16_t((e.descriptor ? 0x0008 : 0) | (e.utf8Name ? 0x0800 : 0) | e.moreFlags);
    const std::uint32_t crc = e.crc ? *e.crc : zlibCrc(e.data);
    const std::uint64_t csize = e.compressedSize ? *e.compressedSize : data.size();
    const std::uint64_t usize = e.uncompressedSize ? *e.uncompressedSize : e.data.size();
    const std::uint64_t offset = out.size();
    const bool big = options.zip64;

    put32(out, 0x04034b50);
    put16(out, big ? 45 : 20);
    put16(out, flags);
    put16(out, method);
    put32(out, 0);  // time and date
    put32(out, e.descriptor ? 0 : crc);
    put32(out, e.descriptor ? 0 : big ? 0xFFFFFFFF : csize);
    put32(out, e.descriptor ? 0 : big ? 0xFFFFFFFF : usize);
    put16(out, e.name.size());
    put16(out, big ? 20 : 0);
    out += e.name;
    if (big) {
      put16(out, 1);
      put16(out, 16);
      put64(out, usize);
      put64(out, csize);
    }
    out += data;
    if (e.descriptor) {
      put32(out, 0x08074b50);
      put32(out, crc);
      if (big) {
        put64(out, csize);
        put64(out, usize);
      } else {
        put32(out, csize);
        put32(out, usize);
      }
    }

    put32(central, 0x02014b50);
    put16(central, big ? 45 : 20);
    put16(central, big ? 45 : 20);
    put16(central, flags);
    put16(central, method);
    put32(central, 0);
    put32(central, crc);
    put32(central, big ? 0xFFFFFFFF : csize);
    put32(central, big ? 0xFFFFFFFF : usize);
    put16(central, e.name.size());
    put16(central, big ? 28 : 0);
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);
    put32(central, 0);
    put32(central, big ? 0xFFFFFFFF : e.localOffset ? *e.localOffset : offset);
    central += e.name;
    if (big) {
      put16(central, 1);
      put16(central, 24);
      put64(central, usize);
      put64(central, csize);
      put64(central, e.localOffset ? *e.localOffset : offset);
    }
  }
  const std::uint64_t cdOffset = out.size();
  out += central;
  const std::uint64_t count = options.declaredCount ? *options.declaredCount : entries.size();
  if (options.zip64) {
    const std::uint64_t end64 = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, central.size());
    put64(out, cdOffset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, end64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, options.zip64 ? 0xFFFF : count);
  put16(out, options.zip64 ? 0xFFFF : count);
  put32(out, options.zip64 ? 0xFFFFFFFF : central.size());
  put32(out, options.zip64 ? 0xFFFFFFFF : cdOffset);
  put16(out, options.comment.size());
  out += options.comment;
  return out;
}

}  // namespace qv::testing
