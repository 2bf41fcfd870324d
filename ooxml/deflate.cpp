#include <zlib.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "ooxml/deflate.h"

namespace qv {

struct RawDeflater::State {
  z_stream z{};
  bool ready = false;
  bool ended = false;
  Bytef scratch[64 * 1024];
};

RawDeflater::RawDeflater(int level) : state_(new State) {
  // Negative window bits: raw deflate, as ZIP stores it. Memory level 8 is
  // zlib's default; 9 buys almost nothing on XML.
  state_->ready = deflateInit2(&state_->z, std::clamp(level, 1, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

RawDeflater::~RawDeflater() {
  if (state_->ready) deflateEnd(&state_->z);
  delete state_;
}

void RawDeflater::write(std::span<const std::uint8_t> in, bool last, std::vector<std::uint8_t>& out) {
  State& s = *state_;
  if (!s.ready) throw std::runtime_error("deflate: codec not available");
  if (s.ended) throw std::logic_error("deflate: stream already ended");
  z_stream& z = s.z;
  const std::uint8_t* next = in.data();
  std::size_t left = in.size();
  const int flush = last ? Z_FINISH : Z_NO_FLUSH;
  for (;;) {
    const uInt give = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX / 2));
    z.next_in = const_cast<Bytef*>(next);
    z.avail_in = give;
    // The codec writes into a scratch piece that is used again and again;
    // only what it produced is appended, so no output is ever cleared first.
    z.next_out = s.scratch;
    z.avail_out = sizeof s.scratch;
    const int finalFlush = (give == left) ? flush : Z_NO_FLUSH;
    const int rc = deflate(&z, finalFlush);
    out.insert(out.end(), s.scratch, s.scratch + (sizeof s.scratch - z.avail_out));
    next += give - z.avail_in;
    left -= give - z.avail_in;
    if (rc == Z_STREAM_END) {
      s.ended = true;
      return;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("deflate: compression failed");
    // Without Z_FINISH zlib may hold output back; it is done with this piece
    // once all input is taken and it left room unused.
    if (left == 0 && finalFlush != Z_FINISH && z.avail_out != 0) return;
  }
}

}  // namespace qv
