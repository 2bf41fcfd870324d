#include "ooxml/part_reader.h"

#include "foundation/separate_call.h"

namespace qv {

XmlPartReader::XmlPartReader(ZipArchive& archive, const ZipEntry& entry, const XmlLimits& limits)
    : entry_(archive, entry), xml_(limits) {}

bool XmlPartReader::needInput() {
  if (inputDone_) {
    xml_.finishInput();
    return true;
  }
  // The inflater runs once a chunk, in a function of its own: inlined into
  // the event loop it would make that many times larger, and slower for the
  // engine to optimise.
  return callSeparately<&XmlPartReader::refill>(*this);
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
