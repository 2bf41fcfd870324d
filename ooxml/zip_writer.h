// The ZIP container of an Office Open XML package, written in memory.
//
// Entries are written one after another: beginEntry, any number of write
// calls, endEntry. A deflated entry is compressed as it is written, so the
// uncompressed part never exists whole; its local header is written first
// and its CRC-32 and sizes are filled in when the entry ends, so no data
// descriptors are needed. Names are UTF-8. Every entry carries the same
// fixed time stamp, which keeps generated files byte-for-byte reproducible.
//
// The archive is classic ZIP (no ZIP64): an entry or archive that would
// pass 4 GiB throws std::length_error instead of writing a broken file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/deflate.h"

namespace qv {

enum class ZipMethod : std::uint16_t { Stored = 0, Deflated = 8 };

class ZipWriter {
 public:
  explicit ZipWriter(int deflateLevel = 6);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void beginEntry(std::string_view name, ZipMethod method = ZipMethod::Deflated);
  void write(std::span<const std::uint8_t> data);
  void write(std::string_view data);
  void endEntry();

  // A whole entry at once.
  void addEntry(std::string_view name, std::string_view data, ZipMethod method = ZipMethod::Deflated);

  // Writes the central directory and hands over the archive. No entry may
  // be open; the writer is spent afterwards.
  std::vector<std::uint8_t> finish();

  // Bytes of the archive written so far.
  std::size_t size() const { return base_ + out_.size(); }

 private:
  struct Entry {
    std::string name;
    ZipMethod method = ZipMethod::Deflated;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t headerOffset = 0;
  };
  void flushPending(bool last);
  // Moves a full piece of output aside, so the archive never sits in one
  // buffer that doubles (and is copied) as it grows.
  void maybeSealChunk();
  void patch32(std::uint64_t offset, std::uint32_t value);

  int level_;
  std::vector<std::vector<std::uint8_t>> chunks_;  // sealed output, in order
  std::uint64_t base_ = 0;                         // bytes in chunks_
  std::vector<std::uint8_t> out_;                  // output after the sealed chunks
  std::vector<Entry> entries_;
  bool open_ = false;
  bool finished_ = false;
  std::unique_ptr<RawDeflater> deflater_;
  // Small writes are gathered so the codec sees pieces of a useful size.
  std::vector<std::uint8_t> pending_;
};

}  // namespace qv
