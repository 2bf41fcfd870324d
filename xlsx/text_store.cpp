#include "xlsx/text_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qv {

TextStore::Ref TextStore::add(TextView text) {
  if (text.empty()) return Ref{};
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < text.size()) {
    // Chunks grow from small to kChunkUnits, so a workbook of few texts
    // leaves no large hole of untouched memory behind when it is freed. A
    // text longer than a chunk gets one of its own, starting at offset 0.
    const std::size_t size = chunks_.size() < kGrowingChunks ? kFirstChunkUnits << chunks_.size() : kChunkUnits;
    const std::size_t capacity = std::max(text.size(), size);
    if (chunks_.size() >= (std::size_t{1} << (32 - kOffsetBits)) || text.size() > UINT32_MAX)
      throw std::length_error("text store full");
    Chunk c;
    c.data.reset(new char16_t[capacity]);
    c.capacity = capacity;
    chunks_.push_back(std::move(c));
  }
  Chunk& c = chunks_.back();
  std::memcpy(c.data.get() + c.used, text.data(), text.size() * sizeof(char16_t));
  Ref ref{static_cast<std::uint32_t>((chunks_.size() - 1) << kOffsetBits | c.used),
          static_cast<std::uint32_t>(text.size())};
  c.used += text.size();
  return ref;
}

void appendUtf8(Text& out, std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* e = p + utf8.size();
  const std::size_t base = out.size();
  out.resize(base + utf8.size());  // never more code units than bytes
  char16_t* w = out.data() + base;
  while (p < e) {
    const unsigned c = *p;
    if (c < 0x80) {
      // Runs of ASCII, most of most texts, eight bytes at a time.
      std::uint64_t eight;
      while (e - p >= 8 && (std::memcpy(&eight, p, 8), (eight & 0x8080808080808080ull) == 0)) {
        for (int k = 0; k < 8; ++k) w[k] = static_cast<char16_t>((eight >> (8 * k)) & 0xFF);
        w += 8;
        p += 8;
      }
      if (p < e && *p < 0x80) {
        *w++ = static_cast<char16_t>(*p);
        ++p;
      }
    } else if (c < 0xE0 && p + 1 < e) {
      *w++ = static_cast<char16_t>((c & 0x1F) << 6 | (p[1] & 0x3F));
      p += 2;
    } else if (c < 0xF0 && p + 2 < e) {
      *w++ = static_cast<char16_t>((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
      p += 3;
    } else if (p + 3 < e) {
      const std::uint32_t cp = (c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
      *w++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      p += 4;
    } else {
      // Only unchecked input can end inside a sequence.
      *w++ = 0xFFFD;
      break;
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace qv
