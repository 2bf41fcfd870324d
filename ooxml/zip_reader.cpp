/*
 * Opens a ZIP archive held in memory and streams its entries back out. ZipArchive::open finds the
 * end record by searching back from the file's end and follows a ZIP64 locator when one sits just
 * before it. It then walks the central directory, checking each entry's local header and data
 * range, rejects entries that overlap and part names given twice, and keeps an index sorted by
 * name for the lookups. ZipEntryReader reads one entry by copying stored bytes or driving a
 * RawInflater, keeping a running CRC-32 and byte count that finish() compares with the directory's
 * values. Every reader adds its output to the archive's inflated_ total, which each new reader's
 * constructor checks against the total limit before its first read.
 */
#include "ooxml/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/text.h"
#include "ooxml/crc32.h"

namespace qv {
namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kMethodAes = 99;

// Little-endian reads from any alignment; callers must already have checked that the bytes lie
// inside the buffer. le64 joins two le32 reads, low word first.
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | std::uint64_t(le32(p + 4)) << 32; }

// CP437, the code page of names stored without the UTF-8 flag; its lower
// half is ASCII.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Bytes below 0x80 are copied as they are; higher bytes go through the table to one UTF-16 code
// unit, written as two UTF-8 bytes below 0x800 and as three otherwise. The reserve of n bytes is
// exact when the name is all ASCII.
std::string cp437ToUtf8(const std::uint8_t* p, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) {
      out += char(p[i]);
      continue;
    }
    const char16_t c = kCp437High[p[i] - 0x80];
    if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
    }
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

ReadFailure failure(ReadFault fault, const char* what, std::uint64_t offset) {
  return ReadFailure{fault, what, offset};
}

// The ZIP64 extended-information extra field (id 1) holds, in this order,
// those of the four values whose 32- or 16-bit field is saturated.
bool readZip64Extra(const std::uint8_t* extra, std::size_t size, ZipEntry& e, bool needU,
                    bool needC, bool needOffset, bool needDisk) {
  // The extra field is a run of blocks, each a 16-bit id and a 16-bit length followed by that many
  // bytes; blocks with other ids are skipped.
  std::size_t i = 0;
  while (i + 4 <= size) {
    const std::uint16_t id = le16(extra + i);
    const std::uint16_t len = le16(extra + i + 2);
    // A block whose length runs past the field makes the whole field unreadable.
    if (i + 4 + len > size) return false;
    if (id == 1) {
      const std::uint8_t* p = extra + i + 4;
      std::size_t left = len;
      auto take = [&](std::uint64_t& v) {
        if (left < 8) return false;
        v = le64(p);
        p += 8;
        left -= 8;
        return true;
      };
      if (needU && !take(e.uncompressedSize)) return false;
      if (needC && !take(e.compressedSize)) return false;
      if (needOffset && !take(e.localHeaderOffset)) return false;
      // The disk number is 4 bytes; only its presence is checked and it is not stored.
      if (needDisk && left < 4) return false;
      return true;
    }
    i += 4 + len;
  }
  // With no ZIP64 block the entry is readable only if none of its fields was saturated.
  return !(needU || needC || needOffset || needDisk);
}

}  // namespace

ReadFailure ZipArchive::open(std::span<const std::uint8_t> bytes, const ZipLimits& limits) {
  bytes_ = bytes;
  limits_ = limits;
  entries_.clear();
  byName_.clear();
  inflated_ = 0;
  const std::uint8_t* b = bytes.data();
  const std::size_t size = bytes.size();

  // An OLE compound file is reported as Encrypted rather than NotZip, so the caller can tell the
  // user why the package will not open.
  static constexpr std::uint8_t kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (size >= 8 && std::memcmp(b, kOle, 8) == 0)
    return failure(ReadFault::Encrypted, "OLE compound file", 0);
  if (size < kEndSize) return failure(ReadFault::NotZip, "too short for a ZIP", 0);

  // The end record sits before a comment of at most 64 KiB, so the search
  // back is bounded whatever the bytes are.
  std::size_t end = std::string_view::npos;
  // The lowest start the end record can have, given a comment of at most 0xFFFF bytes. For a
  // 100-byte file, 100 - 22 = 78 is below 0xFFFF, so the search goes down to 0.
  const std::size_t lowest = size - kEndSize > kMaxComment ? size - kEndSize - kMaxComment : 0;
  // Walks pos down from size - kEndSize to lowest, inclusive at both ends: for the 100-byte file,
  // 78, 77, ..., 0. The last match found from the end wins.
  for (std::size_t pos = size - kEndSize + 1; pos-- > lowest;) {
    // The byte test is a cheap filter on kEndSig's lowest byte. The record is taken only if the
    // comment length it declares fits in the file, which rules out most stray signatures inside a
    // comment.
    if (b[pos] == 0x50 && le32(b + pos) == kEndSig && pos + kEndSize + le16(b + pos + 20) <= size) {
      end = pos;
      break;
    }
  }
  if (end == std::string_view::npos)
    return failure(ReadFault::NotZip, "no end of central directory", 0);

  const std::uint8_t* e = b + end;
  std::uint64_t disk = le16(e + 4), cdDisk = le16(e + 6);
  std::uint64_t onDisk = le16(e + 8), count = le16(e + 10);
  std::uint64_t cdSize = le32(e + 12), cdOffset = le32(e + 16);
  // Without ZIP64 the directory must end where the end record starts; with ZIP64, where the ZIP64
  // end record starts.
  std::uint64_t cdLimit = end;  // the directory must end before this

  if (end >= kLocatorSize && le32(b + end - kLocatorSize) == kEnd64LocatorSig) {
    const std::uint8_t* loc = b + end - kLocatorSize;
    const std::uint64_t at = le64(loc + 8);
    // The locator holds the disk of the ZIP64 end record and the total number of disks; anything
    // but disk 0 of at most one disk is refused.
    if (le32(loc + 4) != 0 || le32(loc + 16) > 1) return failure(ReadFault::Unsupported, "multi-disk archive", end);
    // The ZIP64 end record must lie whole before the locator; the first test keeps the subtraction
    // in the second from wrapping.
    if (at > end - kLocatorSize || end - kLocatorSize - at < kEnd64Size || le32(b + at) != kEnd64Sig)
      return failure(ReadFault::Damaged, "bad ZIP64 end record", at);
    const std::uint8_t* e64 = b + at;
    disk = le32(e64 + 16);
    cdDisk = le32(e64 + 20);
    onDisk = le64(e64 + 24);
    count = le64(e64 + 32);
    cdSize = le64(e64 + 40);
    cdOffset = le64(e64 + 48);
    cdLimit = at;
  }
  // onDisk is the count of entries on this disk and count the total; they differ only in a split
  // archive.
  if (disk != 0 || cdDisk != 0 || onDisk != count)
    return failure(ReadFault::Unsupported, "multi-disk archive", end);
  if (count > limits.maxEntries) return failure(ReadFault::Limit, "too many entries", end);
  // Written as a subtraction so a cdOffset plus cdSize near 2^64 cannot wrap around and pass.
  if (cdOffset > cdLimit || cdSize > cdLimit - cdOffset)
    return failure(ReadFault::Damaged, "central directory out of place", end);
  // Each directory entry takes at least 46 bytes, so a 460-byte directory holds at most 10
  // entries. This bounds the reserve below by the file's real size, not by a claimed count.
  if (count > cdSize / kCentralSize)
    return failure(ReadFault::Damaged, "central directory too small for its entries", end);

  entries_.reserve(count);
  std::uint64_t pos = cdOffset;
  const std::uint64_t cdEnd = cdOffset + cdSize;
  for (std::uint64_t i = 0; i < count; ++i) {
    // pos never passes cdEnd, so cdEnd - pos cannot wrap.
    if (cdEnd - pos < kCentralSize || le32(b + pos) != kCentralSig)
      return failure(ReadFault::Damaged, "bad central directory entry", pos);
    const std::uint8_t* c = b + pos;
    const std::size_t nameLen = le16(c + 28), extraLen = le16(c + 30), commentLen = le16(c + 32);
    if (cdEnd - pos - kCentralSize < nameLen + extraLen + commentLen)
      return failure(ReadFault::Damaged, "central directory entry overruns", pos);
    ZipEntry z;
    z.flags = le16(c + 8);
    z.method = le16(c + 10);
    z.crc32 = le32(c + 16);
    z.compressedSize = le32(c + 20);
    z.uncompressedSize = le32(c + 24);
    const std::uint16_t startDisk = le16(c + 34);
    z.localHeaderOffset = le32(c + 42);
    const std::uint8_t* name = c + kCentralSize;
    // A field at its maximum (0xFFFFFFFF, or 0xFFFF for the disk) means the real value is in the
    // ZIP64 extra field.
    const bool needU = z.uncompressedSize == 0xFFFFFFFF, needC = z.compressedSize == 0xFFFFFFFF,
               needOffset = z.localHeaderOffset == 0xFFFFFFFF, needDisk = startDisk == 0xFFFF;
    if ((needU || needC || needOffset || needDisk) &&
        !readZip64Extra(name + nameLen, extraLen, z, needU, needC, needOffset, needDisk))
      return failure(ReadFault::Damaged, "missing ZIP64 sizes", pos);
    // A nonzero start disk that is not saturated names another disk; a saturated one passes once
    // its extra field has room for the disk number.
    if (startDisk != 0 && !needDisk) return failure(ReadFault::Unsupported, "multi-disk archive", pos);
    z.name = (z.flags & kFlagUtf8) ? std::string(reinterpret_cast<const char*>(name), nameLen)
                                   : cp437ToUtf8(name, nameLen);

    // Every entry's local header and data must lie, whole, before the
    // directory.
    const std::uint64_t lh = z.localHeaderOffset;
    // Checking cdOffset - lh >= 30 first makes the signature read and the two length fields at 26
    // and 28 safe.
    if (lh > cdOffset || cdOffset - lh < kLocalSize || le32(b + lh) != kLocalSig)
      return failure(ReadFault::Damaged, "bad local header", lh);
    // The local header's own name and extra lengths decide where the data starts, since they may
    // differ from the directory's. With lh 0, a 19-byte name and no extra, dataOffset is 0 + 30 +
    // 19 = 49.
    z.dataOffset = lh + kLocalSize + le16(b + lh + 26) + le16(b + lh + 28);
    // The compressed size from the directory must fit between the data's start and the directory.
    if (z.dataOffset > cdOffset || z.compressedSize > cdOffset - z.dataOffset)
      return failure(ReadFault::Damaged, "entry data out of place", lh);
    entries_.push_back(std::move(z));
    pos += kCentralSize + nameLen + extraLen + commentLen;
  }

  // Entries that share bytes are how the smallest zip bombs multiply one
  // compressed kernel; no writer produces them.
  std::vector<std::uint32_t> order(entries_.size());
  // Indexes sorted by header offset, so each entry needs comparing only with its neighbour.
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    return entries_[x].localHeaderOffset < entries_[y].localHeaderOffset;
  });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const ZipEntry& prev = entries_[order[i - 1]];
    const ZipEntry& next = entries_[order[i]];
    // An entry whose header is at 0, with dataOffset 49 and 100 compressed bytes, ends at 149, so
    // the next header must start at 149 or later.
    if (next.localHeaderOffset < prev.dataOffset + prev.compressedSize)
      return failure(ReadFault::Damaged, "entries overlap", next.localHeaderOffset);
  }

  // A package names each part once, and part names are equal when they are
  // equal but for ASCII case: with two entries of one name, which one is the
  // part would be a guess (readers of other programs differ), so the archive
  // is damaged. Folder entries are no parts.
  byName_ = std::move(order);
  std::sort(byName_.begin(), byName_.end(), [&](std::uint32_t x, std::uint32_t y) {
    return asciiCaseLess(entries_[x].name, entries_[y].name);
  });
  for (std::size_t i = 1; i < byName_.size(); ++i) {
    const std::string& name = entries_[byName_[i]].name;
    // Names equal but for ASCII case are adjacent after the sort, so one pass over neighbours
    // finds every such pair.
    if (!name.ends_with('/') && asciiCaseEqual(name, entries_[byName_[i - 1]].name))
      return failure(ReadFault::Damaged, "one part name twice", entries_[byName_[i]].localHeaderOffset);
  }
  return {};
}

bool asciiCaseLess(std::string_view a, std::string_view b) {
  // Only A to Z are lowered; bytes of 0x80 and above, such as UTF-8 sequences, compare as they
  // are.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned x = lower(static_cast<unsigned char>(a[i])), y = lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // On a common prefix the shorter name comes first: "A" sorts before "ab".
  return a.size() < b.size();
}

const ZipEntry* ZipArchive::findIgnoringCase(std::string_view name) const {
  // The binary search over byName_ lands on the first name not below the one sought when case is
  // ignored; it is a match only if it equals that name ignoring case.
  auto it = std::lower_bound(byName_.begin(), byName_.end(), name,
                             [&](std::uint32_t i, std::string_view n) { return asciiCaseLess(entries_[i].name, n); });
  if (it == byName_.end() || !asciiCaseEqual(entries_[*it].name, name)) return nullptr;
  return &entries_[*it];
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
  const ZipEntry* e = findIgnoringCase(name);
  // An exact lookup goes through the case-insensitive index and then compares bytes.
  return e && e->name == name ? e : nullptr;
}

ZipEntryReader::ZipEntryReader(ZipArchive& archive, const ZipEntry& entry)
    : archive_(archive), entry_(entry) {
  const ZipLimits& lim = archive.limits();
  const std::uint64_t u = entry.uncompressedSize, c = entry.compressedSize;
  const std::uint8_t* local = archive.bytes().data() + entry.localHeaderOffset;
  // Encryption flags are read from both the directory and the local header, so an entry marked in
  // either is refused.
  if ((entry.flags | le16(local + 6)) & (kFlagEncrypted | kFlagStrongEncryption) ||
      entry.method == kMethodAes) {
    fail(ReadFault::Encrypted, "encrypted entry");
  } else if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
    fail(ReadFault::Unsupported, "compression method");
  } else if (u > lim.maxPartBytes) {
    fail(ReadFault::Limit, "entry larger than the part limit");
  } else if (c < (std::numeric_limits<std::uint64_t>::max() - lim.ratioSlack) / std::max(lim.maxRatio, 1u) &&
             u > c * lim.maxRatio + lim.ratioSlack) {
    fail(ReadFault::Limit, "compression ratio");
  } else if (u > lim.maxTotalBytes || archive.inflated_ > lim.maxTotalBytes - u) {
    fail(ReadFault::Limit, "archive larger than the total limit");
  } else if (entry.method == kMethodStored && c != u) {
    fail(ReadFault::Damaged, "stored entry with two sizes");
  } else if (u == 0 && c == 0) {
    // Some writers mark empty entries as deflated without any deflate data.
    finish();
  } else if (entry.method == kMethodDeflated) {
    // Stored entries keep no inflater; read copies their bytes directly.
    inflater_ = std::make_unique<RawInflater>();
  }
}

ZipEntryReader::~ZipEntryReader() = default;

ReadStatus ZipEntryReader::fail(ReadFault fault, const char* what) {
  // Every failure is reported at the entry's local header offset and frees the inflater; later
  // reads return Failed.
  failure_ = ReadFailure{fault, what, entry_.localHeaderOffset};
  inflater_.reset();
  return ReadStatus::Failed;
}

ReadStatus ZipEntryReader::finish() {
  // Run after the last bytes, whether stored or at the end of the deflate stream.
  if (produced_ != entry_.uncompressedSize) return fail(ReadFault::Damaged, "entry shorter than its size");
  if (crc_ != entry_.crc32) return fail(ReadFault::Damaged, "CRC mismatch");
  ended_ = true;
  inflater_.reset();
  return ReadStatus::End;
}

ReadStatus ZipEntryReader::read(std::span<std::uint8_t> out, std::size_t& produced) {
  produced = 0;
  if (failure_) return ReadStatus::Failed;
  if (ended_) return ReadStatus::End;
  if (out.empty()) return ReadStatus::More;
  const std::uint8_t* data = archive_.bytes().data() + entry_.dataOffset;
  const std::uint64_t left = entry_.uncompressedSize - produced_;

  if (entry_.method == kMethodStored) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
    std::memcpy(out.data(), data + produced_, n);
    crc_ = crc32Update(crc_, out.data(), n);
    produced_ += n;
    archive_.inflated_ += n;
    produced = n;
    // A stored entry reaches End in the same call that hands out its last bytes.
    return produced_ == entry_.uncompressedSize ? finish() : ReadStatus::More;
  }

  const ZipLimits& lim = archive_.limits();
  // Loops only while the inflater uses input without producing output.
  for (;;) {
    // The input is what remains of the directory's compressed size; the inflater may stop before
    // all of it.
    std::span<const std::uint8_t> in(data + consumed_,
                                     static_cast<std::size_t>(entry_.compressedSize - consumed_));
    const InflateStep s = inflater_->step(in, true, out);
    consumed_ += s.consumed;
    // The directory's size bounds the output, so a lying entry stops here,
    // one chunk past its word.
    if (s.produced > entry_.uncompressedSize - produced_)
      return fail(ReadFault::Damaged, "entry longer than its size");
    crc_ = crc32Update(crc_, out.data(), s.produced);
    produced_ += s.produced;
    archive_.inflated_ += s.produced;
    produced = s.produced;
    // The ratio over what the inflater used: bytes declared in the
    // directory but lying after the stream's end buy no output.
    if (produced_ > consumed_ * lim.maxRatio + lim.ratioSlack) return fail(ReadFault::Limit, "compression ratio");
    if (s.status == InflateStatus::Unavailable) return fail(ReadFault::NoCodec, "no inflate codec");
    if (s.status == InflateStatus::Failed) return fail(ReadFault::Damaged, "bad deflate data");
    if (s.status == InflateStatus::Finished) return finish();
    // Returns as soon as any bytes were produced, even when input remains.
    if (s.produced) return ReadStatus::More;
    // Neither input used nor output produced, with the stream unfinished, would loop forever.
    if (!s.consumed) return fail(ReadFault::Damaged, "deflate data makes no progress");
  }
}

ReadFailure readWholeEntry(ZipArchive& archive, const ZipEntry& entry, std::string& out,
                           std::size_t maxBytes) {
  out.clear();
  // The caller's limit is checked before the reader is built; the constructor then applies the
  // archive's own limits.
  if (entry.uncompressedSize > maxBytes) return ReadFailure{ReadFault::Limit, "entry too large", entry.localHeaderOffset};
  ZipEntryReader reader(archive, entry);
  // The buffer is sized to the declared size, so a well-formed entry fills it exactly.
  out.resize(static_cast<std::size_t>(entry.uncompressedSize));
  std::size_t at = 0;
  for (;;) {
    std::size_t n = 0;
    std::uint8_t spare;
    // Once the buffer is full, a one-byte spare lets the reader reach End, or report the entry as
    // longer than its size when more data comes.
    std::span<std::uint8_t> room = at < out.size()
        ? std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()) + at, out.size() - at)
        : std::span<std::uint8_t>(&spare, 1);
    const ReadStatus st = reader.read(room, n);
    at += n;
    if (st == ReadStatus::Failed) {
      out.clear();
      return reader.failure();
    }
    if (st == ReadStatus::End) return {};
  }
}

}  // namespace qv
