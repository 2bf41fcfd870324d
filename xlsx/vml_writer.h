// The VML drawing of a sheet's notes (xl/drawings/vmlDrawingN.vml): one
// hidden text box per note, shown when the pointer rests on its cell.
#pragma once

#include <vector>

#include "ooxml/xml_writer.h"
#include "xlsx/comments_writer.h"

namespace qv::xlsx {

void writeNoteDrawing(XmlWriter& xml, const std::vector<Note>& notes);

}  // namespace qv::xlsx
