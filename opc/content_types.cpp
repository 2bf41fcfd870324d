/*
 * Serialises ContentTypes as one Types element: every Default in vector order, then every Override
 * in vector order, with attribute values written as given.
 */
#include "opc/content_types.h"

namespace qv::opc {

void writeContentTypes(XmlWriter& xml, const ContentTypes& types) {
  xml.declaration();
  xml.open("Types").attr("xmlns", "http://schemas.openxmlformats.org/package/2006/content-types");
  for (const auto& d : types.defaults)
    xml.open("Default").attr("Extension", d.extension).attr("ContentType", d.type).close();
  for (const auto& o : types.overrides)
    xml.open("Override").attr("PartName", o.part).attr("ContentType", o.type).close();
  xml.close();
}

}  // namespace qv::opc
