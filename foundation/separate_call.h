// A call that stays a call in the linked WebAssembly module.
//
// The engine runs a function in its baseline code until it has run for a
// while, and only a new call of it switches to the optimised code: so the
// readers run their long loops as many calls of a batch function. Binaryen,
// which optimises the linked module, inlines every function that has one
// caller, whatever its size and its noinline attribute, and that would put
// the batch back into one frame that runs the whole part in baseline code.
// A call through a pointer that it cannot see through stays a call; it costs
// one load per batch.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace qv {

template <auto Function>
struct SeparateCall {
  static inline std::remove_const_t<decltype(Function)> volatile target = Function;
};

template <auto Function, class... Args>
inline decltype(auto) callSeparately(Args&&... args) {
  return std::invoke(SeparateCall<Function>::target, std::forward<Args>(args)...);
}

}  // namespace qv
