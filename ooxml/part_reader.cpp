#include "ooxml/part_reader.h"

namespace qv {

XmlPartReader::XmlPartReader(ZipArchive& archive, const ZipEntry& entry, const XmlLimits& limits)
    : entry_(archive, entry), xml_(limits) {}

XmlEvent XmlPartReader::next() {
  if (failure_) return XmlEvent::Failed;
  for (;;) {
    const XmlEvent event = xml_.next();
    if (event == XmlEvent::Failed && !failure_) failure_ = xml_.failure();
    if (event != XmlEvent::NeedInput) return event;
    if (inputDone_) {
      xml_.finishInput();
      continue;
    }
    std::span<char> room = xml_.prepareInput(kChunk);
    std::size_t produced = 0;
    const ReadStatus status =
        entry_.read({reinterpret_cast<std::uint8_t*>(room.data()), room.size()}, produced);
    xml_.commitInput(produced);
    if (status == ReadStatus::Failed) {
      failure_ = entry_.failure();
      return XmlEvent::Failed;
    }
    if (status == ReadStatus::End) {
      inputDone_ = true;
      xml_.finishInput();
    }
  }
}

}  // namespace qv
