#include "render/html_escape.h"

namespace qv {
namespace {

// The entity of one of the five characters, or nullptr for any other.
const char16_t* entityOf(char16_t c) {
  switch (c) {
    case u'&': return u"&amp;";
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    case u'"': return u"&quot;";
    case u'\'': return u"&#39;";
    default: return nullptr;
  }
}

}  // namespace

void appendEscapedHtml(Text& out, TextView s) {
  // Runs between the five characters are copied whole: label and tooltip
  // texts of thousands of characters rarely hold one.
  const char16_t* p = s.data();
  const char16_t* const end = p + s.size();
  while (p != end) {
    const char16_t* run = p;
    const char16_t* entity = nullptr;
    while (p != end && (*p > u'>' || (entity = entityOf(*p)) == nullptr)) ++p;
    out.append(run, p);
    if (p == end) break;
    out.append(entity);
    ++p;
  }
}

Text escapeHtml(TextView s) {
  Text out;
  out.reserve(s.size());
  appendEscapedHtml(out, s);
  return out;
}

}  // namespace qv
