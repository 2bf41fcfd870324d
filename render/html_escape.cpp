#include "render/html_escape.h"

namespace qv {

void appendEscapedHtml(Text& out, TextView s) {
  for (char16_t c : s) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&#39;"; break;
      default: out.push_back(c);
    }
  }
}

Text escapeHtml(TextView s) {
  Text out;
  out.reserve(s.size());
  appendEscapedHtml(out, s);
  return out;
}

}  // namespace qv
