// CRC-32 (ISO 3309, the ZIP checksum), by zlib in both builds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// Continues a running CRC over data, zlib's convention: start with 0, feed
// pieces in order, the result of the last call is the CRC of the whole.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace qv
