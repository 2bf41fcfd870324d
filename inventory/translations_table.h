// The translation table, kept apart from the lookup so the data reads as a list.
#pragma once

#include <cstddef>

namespace qv {

struct TranslationEntry {
  const char16_t* key;  // the Simplified Chinese wording, also the zh-CN form
  const char16_t* zhTW;
  const char16_t* en;
};

extern const TranslationEntry kTranslations[];
extern const std::size_t kTranslationCount;

}  // namespace qv
