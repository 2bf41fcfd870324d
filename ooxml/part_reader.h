// One XML part of a package read as a stream of events: the entry is
// inflated in 64 KiB pieces straight into the XML reader's buffer (for a
// UTF-16 part, its staging buffer), so even a sheet of hundreds of MiB never
// sits in memory whole.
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
  // malformed XML gives failed. Inline, so that an event costs the readers
  // one call, into the XML reader.
  XmlEvent next() {
    if (failure_) return XmlEvent::Failed;
    for (;;) {
      const XmlEvent event = xml_.next();
      if (event == XmlEvent::NeedInput) {
        if (!needInput()) return XmlEvent::Failed;
        continue;
      }
      if (event == XmlEvent::Failed && !failure_) failure_ = xml_.failure();
      return event;
    }
  }

  std::string_view name() const { return xml_.name(); }
  std::span<const XmlAttribute> attributes() const { return xml_.attributes(); }
  std::optional<std::string_view> attribute(std::string_view name) const { return xml_.attribute(name); }
  std::string_view text() const { return xml_.text(); }
  std::size_t depth() const { return xml_.depth(); }
  const ReadFailure& failure() const { return failure_; }

 private:
  // Input for the XML reader after it asked: the entry's next chunk, or the
  // end of the input; false on a failure.
  bool needInput();
  bool refill();

  ZipEntryReader entry_;
  XmlReader xml_;
  bool inputDone_ = false;
  ReadFailure failure_;
};

}  // namespace qv
