/*
 * Writes a sheet's comments part: the namespaced root, one author, then one comment per note in
 * the vector's order, each anchored at its cell address and holding a single run of text.
 */
#include "xlsx/comments_writer.h"

#include "xlsx/cell_format.h"
#include "xlsx/shared_strings_writer.h"

namespace qv::xlsx {
namespace {

constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

void writeAuthors(XmlWriter& xml, TextView author) { xml.open("authors").element("author", author).close(); }

void writeComment(XmlWriter& xml, const Note& note) {
  // Every comment points at author 0, the only author writeAuthors lists.
  xml.open("comment").attrRaw("ref", cellAddress(note.row, note.col)).attr("authorId", 0);
  xml.open("text").open("r");
  writeTextElement(xml, note.text);
  xml.close().close();
  xml.close();
}

void writeCommentList(XmlWriter& xml, const std::vector<Note>& notes) {
  xml.open("commentList");
  for (const Note& note : notes) writeComment(xml, note);
  xml.close();
}

}  // namespace

void writeComments(XmlWriter& xml, TextView author, const std::vector<Note>& notes) {
  xml.declaration();
  xml.open("comments").attr("xmlns", kMainNamespace);
  writeAuthors(xml, author);
  writeCommentList(xml, notes);
  xml.close();
}

}  // namespace qv::xlsx
