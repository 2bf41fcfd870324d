#include "inventory/languages.h"

#include <string_view>
#include <unordered_map>

#include "foundation/number_text.h"
#include "inventory/translations_table.h"

namespace qv {

const std::array<const char16_t*, 3> SUPPORTED_LANGUAGES = {u"zh-CN", u"zh-TW", u"en"};

Language normalizeLanguage(TextView tag) {
  if (tag == u"zh-TW") return Language::ZhTW;
  if (tag == u"en") return Language::En;
  return Language::ZhCN;
}

Language normalizeLanguage(const Json* value) {
  if (value == nullptr || !value->isString()) return Language::ZhCN;
  return normalizeLanguage(value->asString());
}

const char16_t* languageTag(Language lang) { return SUPPORTED_LANGUAGES[static_cast<int>(lang)]; }

namespace {

const std::unordered_map<TextView, const TranslationEntry*>& translationIndex() {
  static const auto* index = [] {
    auto* m = new std::unordered_map<TextView, const TranslationEntry*>();
    m->reserve(kTranslationCount);
    for (std::size_t i = 0; i < kTranslationCount; ++i) m->emplace(kTranslations[i].key, &kTranslations[i]);
    return m;
  }();
  return *index;
}

bool isPlaceholderChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

}  // namespace

Text translate(TextView key, Language lang, const TranslateParams& params) {
  TextView tmpl = key;
  if (lang != Language::ZhCN) {
    const auto& index = translationIndex();
    auto it = index.find(key);
    if (it != index.end()) tmpl = lang == Language::ZhTW ? it->second->zhTW : it->second->en;
  }
  Text out;
  out.reserve(tmpl.size() + 16);
  std::size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl[i] == u'{') {
      std::size_t j = i + 1;
      while (j < tmpl.size() && isPlaceholderChar(tmpl[j])) ++j;
      if (j > i + 1 && j < tmpl.size() && tmpl[j] == u'}') {
        TextView name = tmpl.substr(i + 1, j - i - 1);
        const Text* value = nullptr;
        for (const auto& p : params)
          if (p.first == name) { value = &p.second; break; }
        if (value) out += *value;
        else out.append(tmpl.substr(i, j + 1 - i));
        i = j + 1;
        continue;
      }
    }
    out.push_back(tmpl[i++]);
  }
  return out;
}

Text placeholderNumber(double n) { return numberToText(n); }

bool capIssues(std::vector<Text>& issues, Language lang) {
  if (issues.size() < kMaxIssues) return false;
  issues.resize(kMaxIssues);
  issues.push_back(translate(u"错误超过 100 条，仅显示前 100 条。", lang));
  return true;
}

std::vector<TranslationForms> translationTable() {
  std::vector<TranslationForms> out;
  out.reserve(kTranslationCount);
  for (std::size_t i = 0; i < kTranslationCount; ++i)
    out.push_back({kTranslations[i].key, kTranslations[i].zhTW, kTranslations[i].en});
  return out;
}

}  // namespace qv
