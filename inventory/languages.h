// The three languages and the lookup of every fixed text by its Simplified
// Chinese wording.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "foundation/json.h"
#include "foundation/text.h"

namespace qv {

// Indexes the three languages in the order of SUPPORTED_LANGUAGES.
enum class Language { ZhCN = 0, ZhTW = 1, En = 2 };

extern const std::array<const char16_t*, 3> SUPPORTED_LANGUAGES;

// Exactly "zh-TW" or "en" select that language; anything else is zh-CN.
Language normalizeLanguage(TextView tag);
Language normalizeLanguage(const Json* value);
const char16_t* languageTag(Language lang);

// Named placeholder values, already as text (see placeholder()).
using TranslateParams = std::vector<std::pair<Text, Text>>;

Text translate(TextView key, Language lang, const TranslateParams& params = {});
// A placeholder value from a number, written as a page writes it.
Text placeholderNumber(double n);

// A list of problems shows at most kMaxIssues of them.
inline constexpr std::size_t kMaxIssues = 100;
// Once a list holds kMaxIssues problems or more, keeps the first kMaxIssues
// and closes it with the notice that there may be more; returns whether it
// did, so that a caller stops looking.
bool capIssues(std::vector<Text>& issues, Language lang);

// The translation table's raw forms, for tests that check its integrity.
struct TranslationForms {
  TextView key, zhTW, en;
};
std::vector<TranslationForms> translationTable();

}  // namespace qv
