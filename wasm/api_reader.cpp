#include "wasm/api.h"

namespace qv::api {
namespace {

const Routine kRoutines[] = {
    {u"", nullptr},  // placeholder until the first routine arrives
};

}  // namespace

std::span<const Routine> readerRoutines() { return std::span<const Routine>(kRoutines).subspan(1); }

}  // namespace qv::api
