// The integrity of the translation table: what every caller relies on.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "inventory/languages.h"

namespace {

std::vector<qv::Text> placeholders(qv::TextView s) {
  std::vector<qv::Text> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'{') continue;
    std::size_t j = i + 1;
    while (j < s.size() && ((s[j] >= u'a' && s[j] <= u'z') || (s[j] >= u'A' && s[j] <= u'Z') ||
                            (s[j] >= u'0' && s[j] <= u'9') || s[j] == u'_'))
      ++j;
    if (j > i + 1 && j < s.size() && s[j] == u'}') {
      out.emplace_back(s.substr(i + 1, j - i - 1));
      i = j;
    }
  }
  return out;
}

// The 200 texts of the program's first release, and two since: the refusal
// of a cell text longer than Excel holds, and the editor's wait for a main
// window that never answered.
TEST(TranslationTable, HasTwoHundredAndTwoSoundEntries) {
  auto table = qv::translationTable();
  ASSERT_EQ(table.size(), 202u);
  std::set<qv::Text> keys;
  std::size_t withPlaceholders = 0;
  for (const auto& e : table) {
    SCOPED_TRACE(qv::toUtf8(e.key));
    EXPECT_TRUE(keys.insert(qv::Text(e.key)).second) << "duplicate key";
    for (qv::TextView form : {e.key, e.zhTW, e.en}) {
      ASSERT_FALSE(form.empty());
      EXPECT_EQ(qv::trimText(form), qv::Text(form)) << "padded form " << qv::toUtf8(form);
    }
    auto names = placeholders(e.key);
    EXPECT_EQ(placeholders(e.zhTW), names);
    EXPECT_EQ(placeholders(e.en), names);
    std::set<qv::Text> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << "placeholder used twice";
    if (!names.empty()) ++withPlaceholders;
  }
  EXPECT_EQ(withPlaceholders, 48u);
}

TEST(TranslationTable, ChineseFormsUseTheirOwnQuotes) {
  for (const auto& e : qv::translationTable()) {
    SCOPED_TRACE(qv::toUtf8(e.key));
    EXPECT_EQ(qv::TextView(e.zhTW).find(u'\u201C'), qv::TextView::npos);
    EXPECT_EQ(qv::TextView(e.en).find(u'\uFF1A'), qv::TextView::npos);
  }
}

}  // namespace
