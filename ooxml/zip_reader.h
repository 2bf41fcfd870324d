// The ZIP container under an .xlsx package, read over a span of bytes.
//
// open() reads the central directory and checks every entry's local header
// and its place in the file; ZipEntryReader then streams one entry's bytes,
// stored or deflated, into a caller's buffer, with its size and CRC-32
// checked at the end. ZIP64 archives are read. Refused: anything that is no
// ZIP (an OLE compound file, which is what an encrypted workbook is, quickly
// and by name), multi-disk archives, encrypted entries, methods other than
// stored (0) and deflated (8), entries that overlap, and everything beyond
// the ZipLimits, and two entries of one name (compared as part names are,
// without regard to ASCII case). Failures are values, never exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/inflate.h"
#include "ooxml/limits.h"

namespace qv {

struct ZipEntry {
  std::string name;  // UTF-8; names without the UTF-8 flag are read as CP437
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;    // from the central directory, which
  std::uint64_t uncompressedSize = 0;  // also covers data-descriptor entries
  std::uint64_t localHeaderOffset = 0;
  std::uint64_t dataOffset = 0;  // first byte of the entry's data
};

class ZipArchive {
 public:
  // `bytes` must outlive the archive and every reader of it.
  ReadFailure open(std::span<const std::uint8_t> bytes, const ZipLimits& limits = {});

  // In central-directory order.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Exact byte-wise match.
  const ZipEntry* find(std::string_view name) const;
  // Part names in a package are compared without regard to ASCII case.
  const ZipEntry* findIgnoringCase(std::string_view name) const;

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  const ZipLimits& limits() const { return limits_; }
  // Decompressed bytes produced by every reader of this archive so far.
  std::uint64_t inflatedBytes() const { return inflated_; }

 private:
  friend class ZipEntryReader;
  std::span<const std::uint8_t> bytes_;
  ZipLimits limits_;
  std::vector<ZipEntry> entries_;
  std::vector<std::uint32_t> byName_;  // entry indexes sorted by name, ASCII case aside
  std::uint64_t inflated_ = 0;
};

enum class ReadStatus : std::uint8_t {
  More,    // call again
  End,     // the entry is complete and its size and CRC are right
  Failed,  // see failure()
};

class ZipEntryReader {
 public:
  // The entry must belong to the archive; both must outlive the reader.
  ZipEntryReader(ZipArchive& archive, const ZipEntry& entry);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Writes the entry's next bytes into `out` (not empty) and sets `produced`.
  // With `end`, the bytes produced by this call (maybe none) were the last.
  ReadStatus read(std::span<std::uint8_t> out, std::size_t& produced);

  const ReadFailure& failure() const { return failure_; }

 private:
  ReadStatus fail(ReadFault fault, const char* what);
  ReadStatus finish();

  ZipArchive& archive_;
  const ZipEntry& entry_;
  std::unique_ptr<RawInflater> inflater_;
  std::uint64_t consumed_ = 0;  // compressed bytes used
  std::uint64_t produced_ = 0;  // bytes handed out
  std::uint32_t crc_ = 0;
  bool ended_ = false;
  ReadFailure failure_;
};

// Orders names as if their ASCII letters were lower case.
bool asciiCaseLess(std::string_view a, std::string_view b);

// Reads a whole entry into `out`, refusing one larger than maxBytes; for
// the small parts that are easier to take at once.
ReadFailure readWholeEntry(ZipArchive& archive, const ZipEntry& entry, std::string& out,
                           std::size_t maxBytes);

}  // namespace qv
