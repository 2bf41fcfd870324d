#include "ooxml/crc32.h"

#include <zlib.h>

namespace qv {

// zlib's own, which both builds link: faster than a table of our own, above
// all on the hundreds of MiB a large export writes.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  if (size == 0) return crc;
  return static_cast<std::uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

}  // namespace qv
