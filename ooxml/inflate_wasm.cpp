// Raw inflate in the pages: the page installs Module.qvInflate (see
// wasm/inflate_glue.js), which drives one streaming fflate.Inflate per
// handle. Compressed bytes go out in small pieces, so what one push can
// inflate to stays bounded (deflate expands at most about 1032 times), and
// the output comes back in pieces of the caller's buffer size.
#include <emscripten.h>

#include <algorithm>

#include "ooxml/inflate.h"

// Every call is guarded: a missing bridge or a throwing codec becomes a
// failure value, never a JavaScript exception through the module.
EM_JS(int, qv_inflate_create, (), {
  try {
    const bridge = Module["qvInflate"];
    return bridge ? bridge.create() : 0;
  } catch (e) {
    return 0;
  }
});

EM_JS(int, qv_inflate_push, (int handle, const std::uint8_t* data, std::size_t size, int last), {
  try {
    const at = data >>> 0;
    return Module["qvInflate"].push(handle, HEAPU8.subarray(at, at + (size >>> 0)), last !== 0);
  } catch (e) {
    return -1;
  }
});

EM_JS(int, qv_inflate_pull, (int handle, std::uint8_t* out, std::size_t capacity), {
  try {
    return Module["qvInflate"].pull(handle, HEAPU8, out >>> 0, capacity >>> 0);
  } catch (e) {
    return -1;
  }
});

EM_JS(int, qv_inflate_pending, (int handle), {
  try {
    return Module["qvInflate"].pending(handle);
  } catch (e) {
    return -1;
  }
});

// -1 while the stream goes on; once it has ended, how many of the pushed
// bytes lay after its end.
EM_JS(int, qv_inflate_unused, (int handle), {
  try {
    return Module["qvInflate"].unused(handle);
  } catch (e) {
    return -2;
  }
});

EM_JS(void, qv_inflate_destroy, (int handle), {
  try {
    Module["qvInflate"].destroy(handle);
  } catch (e) {
  }
});

namespace qv {

namespace {
// Each push may inflate to about 1032 times its size in the page's memory.
constexpr std::size_t kPushBytes = 4096;
}  // namespace

struct RawInflater::State {
  int handle = 0;
  bool pushedLast = false;  // the last input was pushed, or the stream has ended
  bool broken = false;
};

RawInflater::RawInflater() : state_(new State) { state_->handle = qv_inflate_create(); }

RawInflater::~RawInflater() {
  if (state_->handle > 0) qv_inflate_destroy(state_->handle);
  delete state_;
}

InflateStep RawInflater::step(std::span<const std::uint8_t> in, bool last, std::span<std::uint8_t> out) {
  State& s = *state_;
  InflateStep r;
  if (s.handle <= 0) {
    r.status = InflateStatus::Unavailable;
    return r;
  }
  if (s.broken || out.empty()) return r;
  auto pull = [&]() {
    const int n = qv_inflate_pull(s.handle, out.data(), out.size());
    if (n < 0) {
      s.broken = true;
      return false;
    }
    r.produced = std::size_t(n);
    return true;
  };
  const int pending = qv_inflate_pending(s.handle);
  if (pending < 0) {
    s.broken = true;
    return r;
  }
  if (pending == 0 && !s.pushedLast) {
    const std::size_t n = std::min(in.size(), kPushBytes);
    const bool final = last && n == in.size();
    if (n == 0 && !final) {
      r.status = InflateStatus::Progress;  // wait for more input
      return r;
    }
    if (qv_inflate_push(s.handle, in.data(), n, final ? 1 : 0) < 0) {
      s.broken = true;
      return r;
    }
    r.consumed = n;
    s.pushedLast = final;
    // What follows the stream's end is not consumed: the ZIP reader counts
    // only the bytes that made output toward the compression ratio.
    const int unused = qv_inflate_unused(s.handle);
    if (unused < -1) {
      s.broken = true;
      return r;
    }
    if (unused >= 0) {
      r.consumed = n - std::min(n, std::size_t(unused));
      s.pushedLast = true;
    }
  }
  if (!pull()) return r;
  const int left = qv_inflate_pending(s.handle);
  if (left < 0) {
    s.broken = true;
    return r;
  }
  r.status = s.pushedLast && left == 0 ? InflateStatus::Finished : InflateStatus::Progress;
  return r;
}

}  // namespace qv
