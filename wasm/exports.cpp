// The WebAssembly module's one entry: a JSON request in UTF-16, optional
// input bytes, and a result record the loader reads out of linear memory.
// No exception leaves this function.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <new>

#include "inventory/model.h"
#include "routines/routines.h"

namespace {

struct CallResult {
  // 0 value (JSON), 1 InputError (JSON list of issues), 2 failure (plain text),
  // 3 value that is a text, given as its code units
  std::int32_t status;
  const char16_t* text;
  std::int32_t textLength;
  const std::uint8_t* bytes;
  std::int32_t bytesLength;
};

CallResult g_result;
// The call's input bytes: the page hands them over with the call, and the
// module frees them once read (a reader may let them go early) or at its end.
std::uint8_t* g_input = nullptr;

void freeInput() {
  std::free(g_input);
  g_input = nullptr;
}
qv::Text g_text;
std::vector<std::uint8_t> g_bytes;

// The answer when even the failure could not be written: a static text,
// so that no exception ever leaves qv_call (the page would see a bare number).
constexpr char16_t kOutOfMemory[] = u"out of memory";

void finish(int status, qv::Text text) {
  g_text = std::move(text);
  g_result = CallResult{status, g_text.data(), static_cast<std::int32_t>(g_text.size()), g_bytes.data(),
                        static_cast<std::int32_t>(g_bytes.size())};
}

void finishStatic() {
  g_text = qv::Text();
  g_bytes = std::vector<std::uint8_t>();
  g_result = CallResult{2, kOutOfMemory, static_cast<std::int32_t>(std::size(kOutOfMemory) - 1), nullptr, 0};
}

// Each writes its answer or reports that it could not (memory): called from
// the catch handlers, so nothing may escape them.
bool finishIssues(const std::vector<qv::Text>& issues) noexcept {
  try {
    g_bytes = std::vector<std::uint8_t>();
    qv::Json list = qv::Json::array();
    for (const auto& issue : issues) list.push(qv::Json(issue));
    finish(1, qv::writeJson(list));
    return true;
  } catch (...) {
  }
  try {
    // The whole list did not fit: its first issue still tells the user what is wrong.
    g_text = qv::Text();
    qv::Json list = qv::Json::array();
    list.push(qv::Json(issues.front()));
    finish(1, qv::writeJson(list));
    return true;
  } catch (...) {
    return false;
  }
}

bool finishFailure(const char* what) noexcept {
  try {
    g_bytes = std::vector<std::uint8_t>();
    finish(2, qv::fromUtf8(what));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Frees the last call's output. The page calls it once it has read the
// result, so that the memory a large result took is free again before the
// next call allocates its input: imports in a row then reuse one region
// instead of growing the memory around what the previous one left.
extern "C" EMSCRIPTEN_KEEPALIVE void qv_release() {
  g_text = qv::Text();
  g_bytes = std::vector<std::uint8_t>();
  g_result = CallResult{};
}

// `bytes` come from malloc and are the module's from here on.
extern "C" EMSCRIPTEN_KEEPALIVE CallResult* qv_call(const char16_t* request, int requestLength, std::uint8_t* bytes,
                                                    int bytesLength) {
  // Release the previous call's output before doing any new work.
  g_text = qv::Text();
  g_bytes = std::vector<std::uint8_t>();
  g_input = bytes;
  struct FreeInputAtEnd {
    ~FreeInputAtEnd() { freeInput(); }
  } freeAtEnd;
  qv::routines::InputRelease release(freeInput);
  try {
    auto parsed = qv::routines::parseRequest(qv::TextView(request, static_cast<std::size_t>(requestLength)));
    if (!parsed) {
      finish(2, u"malformed core request");
      return &g_result;
    }
    qv::routines::Result r = qv::routines::call(*parsed, {bytes, static_cast<std::size_t>(bytesLength)});
    g_bytes = std::move(r.bytes);
    // A text result (the diagram markup runs to tens of millions of code
    // units) is handed over as it is: no escaping here, no parsing in the page.
    // The page decodes it with a UTF-16 decoder, which would replace a lone
    // surrogate, so a text holding one goes as JSON, where it travels escaped.
    if (r.value.isString() && !qv::hasLoneSurrogate(r.value.asString())) {
      finish(3, std::move(r.value.asString()));
      return &g_result;
    }
    qv::Text out = qv::writeJson(r.value);
    finish(0, std::move(out));
    return &g_result;
  } catch (const qv::InputError& e) {
    if (finishIssues(e.issues())) return &g_result;
  } catch (const std::bad_alloc&) {
  } catch (const std::exception& e) {
    if (finishFailure(e.what())) return &g_result;
  } catch (...) {
    if (finishFailure("unexpected failure")) return &g_result;
  }
  finishStatic();
  return &g_result;
}
