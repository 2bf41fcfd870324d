// The three example workbooks offered as templates, one per language: an
// inventory sheet with fourteen sample devices in eight racks and a notes
// sheet. Made at build time by our own writer (tools/make_templates.cpp);
// the bytes depend only on the language and the maker's two addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inventory/languages.h"

namespace qv {

struct MakerAddresses {
  std::string site;    // scheme and host, no path: the text of the notes' link cell
  std::string second;  // a second address of the maker, plain http, no path
};

// "example-zh-cn.xlsx", "example-zh-tw.xlsx", "example-en.xlsx".
std::string exampleWorkbookName(Language lang);

std::vector<std::uint8_t> exampleWorkbook(Language lang, const MakerAddresses& maker);

}  // namespace qv
