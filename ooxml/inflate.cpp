#include <zlib.h>

#include <algorithm>
#include <climits>

#include "foundation/separate_call.h"
#include "ooxml/inflate.h"

namespace qv {

struct RawInflater::State {
  z_stream z{};
  bool ready = false;
  bool ended = false;
  bool broken = false;
};

RawInflater::RawInflater() : state_(new State) {
  // Negative window bits: raw deflate, as ZIP stores it.
  state_->ready = inflateInit2(&state_->z, -15) == Z_OK;
}

RawInflater::~RawInflater() {
  if (state_->ready) inflateEnd(&state_->z);
  delete state_;
}

InflateStep RawInflater::step(std::span<const std::uint8_t> in, bool last,
                              std::span<std::uint8_t> out) {
  State& s = *state_;
  InflateStep r;
  if (!s.ready) {
    r.status = InflateStatus::Unavailable;
    return r;
  }
  if (s.broken || out.empty()) return r;
  if (s.ended) {
    r.status = InflateStatus::Finished;
    return r;
  }
  z_stream& z = s.z;
  const uInt inSize = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
  const uInt outSize = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = inSize;
  z.next_out = out.data();
  z.avail_out = outSize;
  // Out of line: zlib's state machine inlined would make the part reader's
  // refill several times larger, and slow for the engine to compile.
  const int rc = callSeparately<&inflate>(&z, Z_NO_FLUSH);
  r.consumed = inSize - z.avail_in;
  r.produced = outSize - z.avail_out;
  if (rc == Z_STREAM_END) {
    s.ended = true;
    r.status = InflateStatus::Finished;
  } else if (rc == Z_OK || (rc == Z_BUF_ERROR && !last)) {
    r.status = InflateStatus::Progress;
  } else if (rc == Z_BUF_ERROR && (r.consumed || r.produced || inSize < in.size())) {
    r.status = InflateStatus::Progress;
  } else {
    // Z_BUF_ERROR with all input given: the stream was cut short.
    s.broken = true;
    r.status = InflateStatus::Failed;
  }
  return r;
}

}  // namespace qv
