// Limits on untrusted input, and the failure value that reports a breach.
//
// Workbooks come from anywhere, so every size the reader could be made to
// spend time or memory on has an explicit bound here. Crossing one, like any
// damage, gives a ReadFailure value (never an exception, an abort or an
// unbounded allocation); the workbook reader turns every failure into its one
// "cannot read" message (all but noCodec, which is the program's own fault),
// the kinds exist for tests and diagnostics.
#pragma once

#include <cstdint>

namespace qv {

enum class ReadFault : std::uint8_t {
  None,
  NotZip,       // no end-of-central-directory record: not a ZIP at all
  Encrypted,    // an OLE compound file (what an encrypted workbook is) or an encrypted entry
  Damaged,      // inconsistent structure, truncated data, bad deflate stream, CRC mismatch
  Unsupported,  // compression method other than stored and deflated, multi-disk archive
  Limit,        // one of the limits below
  Malformed,    // XML that is not well-formed, or a construct this reader refuses (DTD)
  NoCodec,      // the platform's inflate codec is missing: a fault of the program, not of the file
};

struct ReadFailure {
  ReadFault fault = ReadFault::None;
  const char* what = "";      // static text for diagnostics, never shown to users
  std::uint64_t offset = 0;   // byte offset in the archive, or in the XML part
  explicit operator bool() const { return fault != ReadFault::None; }
};

constexpr const char* faultName(ReadFault fault) {
  switch (fault) {
    case ReadFault::None: return "none";
    case ReadFault::NotZip: return "notZip";
    case ReadFault::Encrypted: return "encrypted";
    case ReadFault::Damaged: return "damaged";
    case ReadFault::Unsupported: return "unsupported";
    case ReadFault::Limit: return "limit";
    case ReadFault::Malformed: return "malformed";
    case ReadFault::NoCodec: return "noCodec";
  }
  return "?";
}

// The limits below are set from what a real inventory can hold; the page
// refuses files above 20 MiB before the reader runs.

// Excel holds at most 32,767 characters (UTF-16 code units) in a cell.
inline constexpr std::uint32_t kMaxCellTextUnits = 32'767;

struct ZipLimits {
  // Entries in the central directory; a workbook has tens, rarely hundreds.
  std::uint32_t maxEntries = 10'000;
  // Decompressed bytes of one entry. The sheet of 10,001 rows of 64 cells,
  // each like <c r="BL10001" s="64999" t="s"><v>640063</v></c> (47 bytes)
  // in rows of about 60 bytes, is about 31 MiB; the shared strings of a
  // 20 MiB workbook of long distinct texts are about 30 MiB (and a sheet
  // with its texts inline the same again). 128 MiB leaves room for both
  // while bounding what one part can cost to parse.
  std::uint64_t maxPartBytes = std::uint64_t{128} << 20;
  // Decompressed bytes of every entry read from one archive, counted as
  // read: real packages of XML inflate 5 to 15 times, so a 20 MiB file
  // stays well inside 12.8 times that.
  std::uint64_t maxTotalBytes = std::uint64_t{256} << 20;
  // An entry may inflate to at most maxRatio * compressed bytes + ratioSlack,
  // counted over the compressed bytes the inflater actually consumed, so
  // bytes after the end of a deflate stream raise nothing; deflate reaches
  // about 1032:1 on zeros, real XML stays far below 200.
  std::uint32_t maxRatio = 200;
  std::uint64_t ratioSlack = std::uint64_t{1} << 20;
};

struct XmlLimits {
  std::uint32_t maxDepth = 256;                       // open elements
  std::uint32_t maxAttributes = 256;                  // per element
  std::uint32_t maxNameBytes = 1024;                  // element or attribute name
  std::uint32_t maxAttributeValueBytes = 1u << 20;    // raw bytes of one value
  std::uint32_t maxTagBytes = 4u << 20;               // a whole start tag
  // Raw bytes of one run of character data between two tags, comments,
  // CDATA sections and processing instructions inside it included.
  std::uint32_t maxTextBytes = 4u << 20;
};

}  // namespace qv
