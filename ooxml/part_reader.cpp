#include "ooxml/part_reader.h"

#include "foundation/separate_call.h"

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
    // The inflater runs once a chunk, in a function of its own: inlined
    // here it would make the reader's one event function many times larger,
    // and slower for the engine to optimise.
    if (!callSeparately<&XmlPartReader::refill>(*this)) return XmlEvent::Failed;
  }
}

bool XmlPartReader::refill() {
  std::span<char> room = xml_.prepareInput(kChunk);
  std::size_t produced = 0;
  const ReadStatus status = entry_.read({reinterpret_cast<std::uint8_t*>(room.data()), room.size()}, produced);
  xml_.commitInput(produced);
  if (status == ReadStatus::Failed) {
    failure_ = entry_.failure();
    return false;
  }
  if (status == ReadStatus::End) {
    inputDone_ = true;
    xml_.finishInput();
  }
  return true;
}

}  // namespace qv
