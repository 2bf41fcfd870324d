// One XML part of a package read as a stream of events: the entry is
// inflated in 64 KiB pieces straight into the XML reader's buffer, so even a
// sheet of hundreds of MiB never sits in memory whole.
#pragma once

#include <cstddef>

#include "ooxml/xml_reader.h"
#include "ooxml/zip_reader.h"

namespace qv {

class XmlPartReader {
 public:
  static constexpr std::size_t kChunk = 64 * 1024;

  // The archive and the entry must outlive the reader.
  XmlPartReader(ZipArchive& archive, const ZipEntry& entry, const XmlLimits& limits = {});

  // Like XmlReader::next(), but never needInput: endDocument comes only
  // after the entry's size and CRC were checked, and a damaged entry or
  // malformed XML gives failed.
  XmlEvent next();

  std::string_view name() const { return xml_.name(); }
  std::span<const XmlAttribute> attributes() const { return xml_.attributes(); }
  std::optional<std::string_view> attribute(std::string_view name) const { return xml_.attribute(name); }
  std::string_view text() const { return xml_.text(); }
  std::size_t depth() const { return xml_.depth(); }
  const ReadFailure& failure() const { return failure_; }

 private:
  // The next chunk of the entry into the XML reader; false on a failure.
  bool refill();

  ZipEntryReader entry_;
  XmlReader xml_;
  bool inputDone_ = false;
  ReadFailure failure_;
};

}  // namespace qv
