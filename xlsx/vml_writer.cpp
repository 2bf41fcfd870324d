/*
 * Writes the VML drawing that carries one hidden note box per sheet note. writeNoteDrawing opens
 * the root with the VML, office and spreadsheet namespaces. It then writes the shape layout that
 * claims the shape-id blocks, the one shared text-box shape type, and one shape per note in list
 * order. Each shape's id and stacking order come from its position in the list, and its client
 * data ties it to its cell.
 */
#include "xlsx/vml_writer.h"

#include <algorithm>
#include <string>

namespace qv::xlsx {
namespace {

// Shape ids come in blocks of 1024; block 1 starts at 1025.
constexpr std::uint32_t kShapeBlock = 1024;

void writeShapeLayout(XmlWriter& xml, std::size_t noteCount) {
  // Every block of shape ids the notes use is claimed in the id map.
  const std::size_t blocks = std::max<std::size_t>(1, (noteCount + kShapeBlock) / kShapeBlock);
  std::string data;
  for (std::size_t b = 1; b <= blocks; ++b) {
    if (b > 1) data.push_back(',');
    data += std::to_string(b);
  }
  xml.open("o:shapelayout").attr("v:ext", "edit");
  xml.open("o:idmap").attr("v:ext", "edit").attr("data", data).close();
  xml.close();
}

void writeNoteShapeType(XmlWriter& xml) {
  xml.open("v:shapetype").attr("id", "_x0000_t202").attr("coordsize", "21600,21600").attr("o:spt", "202");
  xml.attr("path", "m,l,21600r21600,l21600,xe");
  xml.open("v:stroke").attr("joinstyle", "miter").close();
  xml.open("v:path").attr("gradientshapeok", "t").attr("o:connecttype", "rect").close();
  xml.close();
}

// Where the box stands when shown: right of its cell, about two columns wide
// and four rows tall, as the spreadsheet applications place a new note.
std::string anchor(const Note& note) {
  // note.row and note.col are 1-based and must be at least 1; the anchor counts from 0. Its eight
  // numbers are column, offset, row and offset of the box's top-left corner, then the same for its
  // bottom-right corner. Example: a note at row 3, column 2 gives row 2, col 1, top 1 and "2, 15,
  // 1, 10, 4, 15, 5, 4". On row 1 there is no row above, so the box starts at row 0 with other
  // offsets.
  const std::uint32_t row = note.row - 1, col = note.col - 1;
  const std::uint32_t top = row == 0 ? 0 : row - 1;
  return std::to_string(col + 1) + ", 15, " + std::to_string(top) + ", " + (row == 0 ? "2" : "10") + ", " +
         std::to_string(col + 3) + ", 15, " + std::to_string(top + 4) + ", " + (row == 0 ? "16" : "4");
}

void writeClientData(XmlWriter& xml, const Note& note) {
  xml.open("x:ClientData").attr("ObjectType", "Note");
  xml.open("x:MoveWithCells").close();
  xml.open("x:SizeWithCells").close();
  xml.element("x:Anchor", anchor(note));
  xml.element("x:AutoFill", "False");
  // Row and Column are 0-based, one less than the note's 1-based cell.
  xml.open("x:Row").text(static_cast<std::int64_t>(note.row - 1)).close();
  xml.open("x:Column").text(static_cast<std::int64_t>(note.col - 1)).close();
  xml.close();
}

void writeNoteShape(XmlWriter& xml, const Note& note, std::size_t index) {
  // Ids continue after 1024: the note at index 0 is _x0000_s1025 and index 5 is _x0000_s1030. The
  // type refers to the shape type that writeNoteShapeType writes under id _x0000_t202.
  xml.open("v:shape").attr("id", "_x0000_s" + std::to_string(kShapeBlock + 1 + index));
  xml.attr("type", "#_x0000_t202");
  // The z-index is the note's place in the list plus one, so later notes stack above earlier ones.
  // visibility:hidden keeps the box out of view until it is shown.
  xml.attr("style", "position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;height:59.25pt;z-index:" +
                        std::to_string(index + 1) + ";visibility:hidden");
  xml.attr("fillcolor", "#ffffe1").attr("o:insetmode", "auto");
  xml.open("v:fill").attr("color2", "#ffffe1").close();
  xml.open("v:shadow").attr("on", "t").attr("color", "black").attr("obscured", "t").close();
  xml.open("v:path").attr("o:connecttype", "none").close();
  xml.open("v:textbox").attr("style", "mso-direction-alt:auto");
  xml.open("div").attr("style", "text-align:left").text(std::string_view()).close();
  xml.close();
  writeClientData(xml, note);
  xml.close();
}

}  // namespace

void writeNoteDrawing(XmlWriter& xml, const std::vector<Note>& notes) {
  xml.open("xml").attr("xmlns:v", "urn:schemas-microsoft-com:vml");
  xml.attr("xmlns:o", "urn:schemas-microsoft-com:office:office");
  xml.attr("xmlns:x", "urn:schemas-microsoft-com:office:excel");
  writeShapeLayout(xml, notes.size());
  writeNoteShapeType(xml);
  for (std::size_t i = 0; i < notes.size(); ++i) writeNoteShape(xml, notes[i], i);
  xml.close();
}

}  // namespace qv::xlsx
