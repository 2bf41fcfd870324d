/*
 * Serialises the relationships as one Relationships element with one Relationship per entry, in
 * list order. TargetMode="External" is added only to entries marked external.
 */
#include "opc/relationships.h"

namespace qv::opc {

void writeRelationships(XmlWriter& xml, const std::vector<Relationship>& relationships) {
  xml.declaration();
  xml.open("Relationships").attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
  for (const Relationship& r : relationships) {
    xml.open("Relationship").attr("Id", r.id).attr("Type", r.type).attr("Target", r.target);
    if (r.external) xml.attr("TargetMode", "External");
    xml.close();
  }
  xml.close();
}

}  // namespace qv::opc
