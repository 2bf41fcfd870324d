// The comments part of a sheet (xl/commentsN.xml): its cell notes, each a
// single plain run, all by one author.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text.h"
#include "ooxml/xml_writer.h"

namespace qv::xlsx {

struct Note {
  std::uint32_t row = 1;  // one-based
  std::uint32_t col = 1;
  Text text;
};

void writeComments(XmlWriter& xml, TextView author, const std::vector<Note>& notes);

}  // namespace qv::xlsx
