// Storage for the many texts of a workbook: appended into chunks that never
// move, so a large shared-string table grows without ever copying what it
// holds (one growing string would copy, and touch fresh memory, at every
// doubling).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace qv {

class TextStore {
 public:
  // Where a text lives: chunk and offset packed in `where`, and its length.
  struct Ref {
    std::uint32_t where = 0;
    std::uint32_t length = 0;
  };

  Ref add(TextView text);
  TextView view(Ref ref) const {
    if (ref.length == 0) return TextView();
    const Chunk& c = chunks_[ref.where >> kOffsetBits];
    return TextView(c.data.get() + (ref.where & kOffsetMask), ref.length);
  }
  bool empty() const { return chunks_.empty(); }

 private:
  static constexpr unsigned kOffsetBits = 20;
  static constexpr std::uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
  static constexpr std::size_t kChunkUnits = std::size_t{1} << kOffsetBits;
  static constexpr std::size_t kFirstChunkUnits = std::size_t{1} << 14;
  static constexpr std::size_t kGrowingChunks = kOffsetBits - 14;  // then kChunkUnits each

  struct Chunk {
    std::unique_ptr<char16_t[]> data;
    std::size_t used = 0, capacity = 0;
  };
  std::vector<Chunk> chunks_;
};

// UTF-8 that the XML reader has checked, appended to `out` as UTF-16.
void appendUtf8(Text& out, std::string_view utf8);

}  // namespace qv
