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
  none,
  notZip,       // no end-of-central-directory record: not a ZIP at all
  encrypted,    // an OLE compound file (what an encrypted workbook is) or an encrypted entry
  damaged,      // inconsistent structure, truncated data, bad deflate stream, CRC mismatch
  unsupported,  // compression method other than stored and deflated, multi-disk archive
  limit,        // one of the limits below
  malformed,    // XML that is not well-formed, or a construct this reader refuses (DTD)
  noCodec,      // the platform's inflate codec is missing: a fault of the program, not of the file
};

struct ReadFailure {
  ReadFault fault = ReadFault::none;
  const char* what = "";      // static text for diagnostics, never shown to users
  std::uint64_t offset = 0;   // byte offset in the archive, or in the XML part
  explicit operator bool() const { return fault != ReadFault::none; }
};

constexpr const char* faultName(ReadFault fault) {
  switch (fault) {
    case ReadFault::none: return "none";
    case ReadFault::notZip: return "notZip";
    case ReadFault::encrypted: return "encrypted";
    case ReadFault::damaged: return "damaged";
    case ReadFault::unsupported: return "unsupported";
    case ReadFault::limit: return "limit";
    case ReadFault::malformed: return "malformed";
    case ReadFault::noCodec: return "noCodec";
  }
  return "?";
}

struct ZipLimits {
  // Entries in the central directory; a workbook has tens, rarely hundreds.
  std::uint32_t maxEntries = 10'000;
  // Decompressed bytes of one entry; a 20 MiB workbook's largest sheet is a
  // few hundred MiB of XML.
  std::uint64_t maxPartBytes = std::uint64_t{1} << 30;
  // Decompressed bytes of every entry read from one archive, counted as read.
  std::uint64_t maxTotalBytes = std::uint64_t{2} << 30;
  // An entry may inflate to at most maxRatio * compressed size + ratioSlack
  // bytes; deflate reaches about 1032:1 on zeros, real XML stays far below 200.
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
