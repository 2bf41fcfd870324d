// Raw DEFLATE compression (RFC 1951, no zlib or gzip wrapper): the one
// codec under the ZIP writer. Both builds run zlib: the system library
// natively, its C sources compiled into the WebAssembly module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

class RawDeflater {
 public:
  // Level 1 (fastest) to 9 (smallest); 6 is zlib's default balance.
  explicit RawDeflater(int level = 6);
  ~RawDeflater();
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;

  // Compresses `in` and appends whatever output is ready to `out`. With
  // `last` the stream is ended and its remaining output appended; no call
  // may follow. Input is copied or consumed before the call returns. Throws
  // std::runtime_error when the codec is missing or fails.
  void write(std::span<const std::uint8_t> in, bool last, std::vector<std::uint8_t>& out);

 private:
  struct State;
  State* state_;
};

}  // namespace qv
