#pragma once

#include "foundation/text.h"

namespace qv {

// & < > " ' replaced by their entities in one left-to-right pass; everything
// else, line breaks and existing entities included, is kept as it is.
Text escapeHtml(TextView s);
void appendEscapedHtml(Text& out, TextView s);

}  // namespace qv
