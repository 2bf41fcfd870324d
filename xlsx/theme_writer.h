// The theme part (xl/theme/theme1.xml): the colour and font scheme that
// theme colours in cells refer to. It is the office applications' current
// default theme, so accent 2 is E97132, accent 4 0F9ED5 and the hyperlink
// colour 467886.
#pragma once

#include <string_view>

namespace qv::xlsx {

std::string_view themeXml();

}  // namespace qv::xlsx
