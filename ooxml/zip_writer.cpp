/*
 * Builds a ZIP archive in memory, one entry at a time. beginEntry writes a local header with a
 * zero CRC and zero sizes, write passes the data on (stored bytes are copied; deflated data goes
 * through a RawDeflater, with small writes gathered in pending_ first), and endEntry patches the
 * header once the sizes are known. Output collects in out_, which is moved to chunks_ at each 1
 * MiB, and base_ holds the archive offset where out_ starts. finish() adds the central directory
 * and end record and joins the pieces. Calls must run beginEntry, write, endEntry for each entry
 * and then finish once; ZIP64 is never written, so sizes and offsets past 32 bits throw.
 */
#include "ooxml/zip_writer.h"

#include <stdexcept>

#include "ooxml/crc32.h"

namespace qv {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kVersionNeeded = 20;  // deflate
constexpr std::uint16_t kVersionMadeBy = 20;  // MS-DOS attributes, spec 2.0
constexpr std::uint16_t kUtf8Flag = 0x0800;
// 1980-01-01 00:00:00, the first moment MS-DOS time can express.
constexpr std::uint16_t kDosTime = 0;
// Year offset 0 in bits 9 and up, month 1 in bits 5 to 8, day 1 in bits 0 to 4: 32 + 1 = 33.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// Deflated writes below 64 KiB are gathered before they reach the deflater.
constexpr std::size_t kPendingBytes = 64 * 1024;
constexpr std::size_t kChunkBytes = 1024 * 1024;
// Room for one codec step beyond a chunk, so a chunk's buffer never regrows.
constexpr std::size_t kChunkSlack = 256 * 1024;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putBytes(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Every size and offset stored in a 32-bit field passes through here.
std::uint32_t checked32(std::uint64_t v) {
  if (v > kMax32) throw std::length_error("ZIP archive larger than 4 GiB");
  return static_cast<std::uint32_t>(v);
}

}  // namespace

ZipWriter::ZipWriter(int deflateLevel) : level_(deflateLevel) { out_.reserve(kChunkBytes + kChunkSlack); }
ZipWriter::~ZipWriter() = default;

void ZipWriter::beginEntry(std::string_view name, ZipMethod method) {
  if (open_ || finished_) throw std::logic_error("ZipWriter: entry already open or archive finished");
  if (name.empty() || name.size() > 0xFFFF) throw std::invalid_argument("ZipWriter: bad entry name");
  Entry e;
  e.name = std::string(name);
  e.method = method;
  // The header's archive offset, checked now because the directory stores it in 32 bits.
  e.headerOffset = size();
  checked32(e.headerOffset);

  put32(out_, kLocalSignature);
  put16(out_, kVersionNeeded);
  // The UTF-8 flag is set only for names with bytes of 0x80 and above; pure ASCII reads the same
  // either way.
  put16(out_, isAscii(name) ? 0 : kUtf8Flag);
  put16(out_, static_cast<std::uint16_t>(method));
  put16(out_, kDosTime);
  put16(out_, kDosDate);
  // These sit at header offsets 14, 18 and 22, where endEntry writes them.
  put32(out_, 0);  // CRC-32, sizes: filled in by endEntry
  put32(out_, 0);
  put32(out_, 0);
  put16(out_, static_cast<std::uint16_t>(name.size()));
  put16(out_, 0);  // extra field
  putBytes(out_, name);

  entries_.push_back(std::move(e));
  open_ = true;
  if (method == ZipMethod::Deflated) deflater_ = std::make_unique<RawDeflater>(level_);
  pending_.clear();
}

void ZipWriter::write(std::span<const std::uint8_t> data) {
  if (!open_) throw std::logic_error("ZipWriter: no open entry");
  if (data.empty()) return;
  Entry& e = entries_.back();
  // The CRC and size are taken over the uncompressed input, as both header and directory need
  // them.
  e.crc = crc32Update(e.crc, data.data(), data.size());
  e.uncompressedSize += data.size();
  checked32(e.uncompressedSize);
  if (e.method == ZipMethod::Stored) {
    out_.insert(out_.end(), data.begin(), data.end());
    maybeSealChunk();
    return;
  }
  // A large write goes to the deflater without copying, but only when nothing is pending, so bytes
  // stay in order.
  if (pending_.empty() && data.size() >= kPendingBytes) {
    deflater_->write(data, false, out_);
    maybeSealChunk();
    return;
  }
  pending_.insert(pending_.end(), data.begin(), data.end());
  if (pending_.size() >= kPendingBytes) flushPending(false);
}

void ZipWriter::write(std::string_view data) {
  write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void ZipWriter::flushPending(bool last) {
  deflater_->write(pending_, last, out_);
  pending_.clear();
  maybeSealChunk();
}

// base_ grows by each sealed chunk's size, so it always equals the bytes in chunks_.
void ZipWriter::maybeSealChunk() {
  if (out_.size() < kChunkBytes) return;
  base_ += out_.size();
  chunks_.push_back(std::move(out_));
  out_ = std::vector<std::uint8_t>();
  out_.reserve(kChunkBytes + kChunkSlack);
}

// Byte by byte, because a 4-byte field can straddle out_ and a sealed chunk, or two chunks.
// Offsets below base_ are found by subtracting chunk sizes; with a 1048576-byte first chunk, a
// field at 1048574 puts two bytes there and two in the next chunk.
void ZipWriter::patch32(std::uint64_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i, ++offset) {
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    if (offset >= base_) {
      out_[offset - base_] = byte;
      continue;
    }
    std::uint64_t at = offset;
    for (auto& chunk : chunks_) {
      if (at < chunk.size()) {
        chunk[at] = byte;
        break;
      }
      at -= chunk.size();
    }
  }
}

void ZipWriter::endEntry() {
  if (!open_) throw std::logic_error("ZipWriter: no open entry");
  Entry& e = entries_.back();
  // Data follows the 30-byte header and the name; no extra field is written.
  const std::uint64_t dataStart = e.headerOffset + 30 + e.name.size();
  if (e.method == ZipMethod::Deflated) {
    // The final flush ends the deflate stream, so the compressed size below includes its last
    // bytes.
    flushPending(true);
    deflater_.reset();
  }
  // Whatever was written since the data began, across any chunks sealed meanwhile.
  e.compressedSize = size() - dataStart;
  patch32(e.headerOffset + 14, e.crc);
  patch32(e.headerOffset + 18, checked32(e.compressedSize));
  patch32(e.headerOffset + 22, checked32(e.uncompressedSize));
  open_ = false;
}

void ZipWriter::addEntry(std::string_view name, std::string_view data, ZipMethod method) {
  beginEntry(name, method);
  write(data);
  endEntry();
}

std::vector<std::uint8_t> ZipWriter::finish() {
  if (open_ || finished_) throw std::logic_error("ZipWriter: entry open or archive finished");
  // The end record stores the entry count in 16 bits.
  if (entries_.size() > 0xFFFF) throw std::length_error("ZIP archive with more than 65535 entries");
  const std::uint64_t directoryOffset = size();
  for (const Entry& e : entries_) {
    put32(out_, kCentralSignature);
    put16(out_, kVersionMadeBy);
    put16(out_, kVersionNeeded);
    put16(out_, isAscii(e.name) ? 0 : kUtf8Flag);
    put16(out_, static_cast<std::uint16_t>(e.method));
    put16(out_, kDosTime);
    put16(out_, kDosDate);
    put32(out_, e.crc);
    put32(out_, checked32(e.compressedSize));
    put32(out_, checked32(e.uncompressedSize));
    put16(out_, static_cast<std::uint16_t>(e.name.size()));
    put16(out_, 0);  // extra field
    put16(out_, 0);  // comment
    put16(out_, 0);  // disk number
    put16(out_, 0);  // internal attributes
    put32(out_, 0);  // external attributes
    put32(out_, checked32(e.headerOffset));
    putBytes(out_, e.name);
  }
  const std::uint64_t directorySize = size() - directoryOffset;
  put32(out_, kEndSignature);
  put16(out_, 0);
  put16(out_, 0);
  put16(out_, static_cast<std::uint16_t>(entries_.size()));
  put16(out_, static_cast<std::uint16_t>(entries_.size()));
  put32(out_, checked32(directorySize));
  put32(out_, checked32(directoryOffset));
  put16(out_, 0);  // comment
  finished_ = true;
  // With finished_ set, a further beginEntry or finish throws.
  entries_.clear();
  // One exact buffer; each chunk is released once it is copied.
  std::vector<std::uint8_t> archive;
  // Reserved at the exact total; swapping each chunk out after the copy frees it, so the pieces
  // and the result are not all held at once.
  archive.reserve(size());
  for (auto& chunk : chunks_) {
    archive.insert(archive.end(), chunk.begin(), chunk.end());
    std::vector<std::uint8_t>().swap(chunk);
  }
  archive.insert(archive.end(), out_.begin(), out_.end());
  chunks_.clear();
  base_ = 0;
  std::vector<std::uint8_t>().swap(out_);
  return archive;
}

}  // namespace qv
