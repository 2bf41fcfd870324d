// The WebAssembly build has no zlib: compression is done by the page's
// `fflate` package, installed on the module as `qvDeflate` by the loader
// (see wasm/deflate_glue.js). Each stream is a handle on the JavaScript side;
// its output is gathered there during a push and copied into our memory
// afterwards, because the module's memory may grow (and move) meanwhile.
#include <emscripten/emscripten.h>

#include <stdexcept>

#include "ooxml/deflate.h"

// The bodies below are JavaScript, which the formatter would mangle.
// clang-format off
// Every call is guarded: a missing bridge or a throwing codec becomes a
// failure value, never a JavaScript exception through the module.
// A handle > 0, or 0 when no codec is installed.
EM_JS(int, qv_deflate_open, (int level), {
  try {
    const bridge = Module["qvDeflate"];
    return bridge ? bridge.open(level) : 0;
  } catch (e) {
    return 0;
  }
});
// Pushes bytes; the length of the output now waiting, or -1.
EM_JS(double, qv_deflate_push, (int handle, const void* data, double size, int last), {
  try {
    const at = data >>> 0;
    return Module["qvDeflate"].push(handle, HEAPU8.subarray(at, at + size), last !== 0);
  } catch (e) {
    return -1;
  }
});
// Copies the waiting output to `dest` and forgets it; -1 on failure.
EM_JS(int, qv_deflate_take, (int handle, void* dest, double size), {
  try {
    const at = dest >>> 0;
    Module["qvDeflate"].take(handle, HEAPU8.subarray(at, at + size));
    return 0;
  } catch (e) {
    return -1;
  }
});
EM_JS(void, qv_deflate_close, (int handle), {
  try {
    Module["qvDeflate"].close(handle);
  } catch (e) {
  }
});

// clang-format on

namespace qv {

struct RawDeflater::State {
  int handle = 0;
  int level = 6;
  bool ended = false;
};

RawDeflater::RawDeflater(int level) : state_(new State) { state_->level = level < 1 ? 1 : level > 9 ? 9 : level; }

RawDeflater::~RawDeflater() {
  if (state_->handle) qv_deflate_close(state_->handle);
  delete state_;
}

void RawDeflater::write(std::span<const std::uint8_t> in, bool last, std::vector<std::uint8_t>& out) {
  State& s = *state_;
  if (s.ended) throw std::logic_error("deflate: stream already ended");
  // Opened on first use, so a deflater that is never written costs nothing.
  if (!s.handle) s.handle = qv_deflate_open(s.level);
  if (!s.handle) throw std::runtime_error("deflate: codec not available");
  const double waiting = qv_deflate_push(s.handle, in.data(), static_cast<double>(in.size()), last ? 1 : 0);
  if (waiting < 0) throw std::runtime_error("deflate: compression failed");
  if (waiting > 0) {
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(waiting));
    if (qv_deflate_take(s.handle, out.data() + base, waiting) != 0)
      throw std::runtime_error("deflate: compression failed");
  }
  if (last) {
    s.ended = true;
    qv_deflate_close(s.handle);
    s.handle = 0;
  }
}

}  // namespace qv
