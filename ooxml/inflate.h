// Raw DEFLATE decompression (RFC 1951, no zlib or gzip wrapper): the one
// codec under the ZIP reader. Both builds run zlib: the system library
// natively, its C sources compiled into the WebAssembly module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

enum class InflateStatus : std::uint8_t {
  Progress,  // call again (with the input not yet consumed)
  Finished,  // the deflate stream ended; what follows it is not read
  Failed,    // damaged stream, or a stream cut short
  Unavailable,  // the codec could not start (no memory for its state)
};

struct InflateStep {
  std::size_t consumed = 0;  // bytes of `in` used
  std::size_t produced = 0;  // bytes written to `out`
  InflateStatus status = InflateStatus::Failed;
};

class RawInflater {
 public:
  RawInflater();
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  // Inflates from `in` into `out` (which must not be empty). `last` says
  // that `in` holds every remaining compressed byte, so a stream that does
  // not end there is a failure. A step that reports progress has consumed or
  // produced something, or needs more input than `in` gave (only when
  // `last` is false), so a caller's loop always advances.
  InflateStep step(std::span<const std::uint8_t> in, bool last, std::span<std::uint8_t> out);

 private:
  struct State;
  State* state_;
};

}  // namespace qv
