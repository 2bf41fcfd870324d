// Reads a written .xlsx back for the tests: every part through the archive
// reader and the XML pull reader (so each part must be well-formed), and the
// sheets, styles and shared strings as plain maps.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ooxml/xml_reader.h"
#include "ooxml/zip_reader.h"

namespace qv::testing {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;  // character data directly inside
  std::string path;  // names of the open elements, "/"-joined, this one's included
  // Returns an empty string both for a missing attribute and for an empty one.
  std::string attr(const std::string& n) const {
    auto it = attrs.find(n);
    return it == attrs.end() ? std::string() : it->second;
  }
};

// Every element of a part in document order, text gathered per element.
inline std::vector<XmlElement> parseElements(const std::string& xml) {
  // The whole part is fed at once and input is finished, so next() never waits for more data.
  XmlReader reader;
  reader.feed(xml);
  reader.finishInput();
  std::vector<XmlElement> out;
  // open holds indexes into out of the elements still open; names holds their names, kept in step
  // with it.
  std::vector<std::size_t> open;
  std::vector<std::string> names;
  for (;;) {
    XmlEvent e = reader.next();
    if (e == XmlEvent::StartElement) {
      XmlElement el;
      el.name = std::string(reader.name());
      for (const auto& a : reader.attributes()) el.attrs[std::string(a.name)] = std::string(a.value);
      names.push_back(el.name);
      // The path is rebuilt from the open names, for example "worksheet/sheetData/row/c".
      for (const auto& n : names) el.path += (el.path.empty() ? "" : "/") + n;
      open.push_back(out.size());
      out.push_back(std::move(el));
    } else if (e == XmlEvent::EndElement) {
      open.pop_back();
      names.pop_back();
    } else if (e == XmlEvent::Text) {
      // Text goes to the innermost open element, including text after a child closes. Text outside
      // the root is dropped.
      if (!open.empty()) out[open.back()].text += std::string(reader.text());
    } else if (e == XmlEvent::EndDocument) {
      break;
    } else {
      ADD_FAILURE() << "XML not well-formed: " << reader.failure().what << " at " << reader.failure().offset;
      break;
    }
  }
  return out;
}

struct CellView {
  // "0" when the cell has no s attribute, the same index a written s="0" gives.
  std::string style = "0";
  // An empty type covers both numeric and blank cells; value tells them apart.
  std::string type;   // "s", "" (number or blank)
  std::string value;  // the <v> text
};

struct SheetData {
  std::map<std::string, CellView> cells;          // by address
  std::map<std::string, std::string> rowHeights;  // row number -> ht
  std::vector<std::string> merges;
  std::vector<std::map<std::string, std::string>> cols;
  std::vector<XmlElement> elements;
  std::vector<std::string> rowOrder;
  // Returns the first element of that name in document order, or nullptr when there is none.
  const XmlElement* first(const std::string& name) const {
    for (const auto& e : elements)
      if (e.name == name) return &e;
    return nullptr;
  }
  std::vector<std::string> childOrder() const {  // the worksheet's children, in order
    std::vector<std::string> out;
    for (const auto& e : elements)
      if (e.path == "worksheet/" + e.name) out.push_back(e.name);
    return out;
  }
};

class PackageView {
 public:
  explicit PackageView(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {
    // open reports failure with a true value, hence the negation.
    ok_ = !archive_.open(bytes_);
    EXPECT_TRUE(ok_) << "archive refused";
    if (!ok_) return;
    for (const auto& e : archive_.entries()) {
      std::string data;
      // Each entry is read whole with a 1 GiB cap, and a failed read fails the test for that
      // entry. All parts are then held in memory by name.
      EXPECT_FALSE(readWholeEntry(archive_, e, data, 1u << 30)) << e.name;
      names_.push_back(e.name);
      parts_[e.name] = std::move(data);
    }
    if (has("xl/sharedStrings.xml"))
      for (const auto& el : parseElements(part("xl/sharedStrings.xml"))) {
        // Each si starts a new string, and every t inside it is appended, so rich-text runs join
        // into one string.
        if (el.name == "si") strings_.emplace_back();
        if (el.name == "t") strings_.back() += el.text;
      }
    if (has("xl/styles.xml")) {
      for (const auto& el : parseElements(part("xl/styles.xml"))) {
        if (el.path == "styleSheet/fonts/font") fonts_.emplace_back();
        // A font property's value is its val and rgb attributes joined; usually one of them is
        // empty, so the result reads as whichever is present.
        if (el.path.rfind("styleSheet/fonts/font/", 0) == 0) fonts_.back()[el.name] = el.attr("val") + el.attr("rgb");
        if (el.path == "styleSheet/fills/fill") fills_.emplace_back();
        // A fill is recorded as its pattern foreground colour, or empty when it has none.
        if (el.path == "styleSheet/fills/fill/patternFill/fgColor") fills_.back() = el.attr("rgb");
        if (el.path == "styleSheet/cellXfs/xf") xfs_.push_back(el.attrs);
        if (el.path == "styleSheet/cellXfs/xf/alignment")
          for (const auto& [k, v] : el.attrs) xfs_.back()["alignment." + k] = v;
        if (el.path == "styleSheet/borders/border") borders_.emplace_back();
        if (el.path.rfind("styleSheet/borders/border/", 0) == 0 && el.attrs.count("style"))
          borders_.back() += el.name + ":" + el.attr("style") + ";";
        if (el.path.rfind("styleSheet/borders/border/", 0) == 0 && el.name == "color")
          borders_.back() += el.attr("rgb") + ";";
      }
    }
  }

  bool ok() const { return ok_; }
  bool has(const std::string& name) const { return parts_.count(name) != 0; }
  const std::string& part(const std::string& name) const {
    // A missing part returns a shared empty string, so callers get no XML instead of an exception.
    static const std::string none;
    auto it = parts_.find(name);
    return it == parts_.end() ? none : it->second;
  }
  const std::vector<std::string>& partNames() const { return names_; }

  SheetData sheet(int index) const {
    SheetData s;
    // The sheet is read from xl/worksheets/sheet<index>.xml directly, not looked up through the
    // workbook's relationships.
    s.elements = parseElements(part("xl/worksheets/sheet" + std::to_string(index) + ".xml"));
    // current remembers the last c element, so the v element that follows attaches to its cell.
    std::string current;
    for (const auto& el : s.elements) {
      if (el.name == "row") {
        s.rowOrder.push_back(el.attr("r"));
        if (el.attrs.count("ht")) s.rowHeights[el.attr("r")] = el.attr("ht");
      } else if (el.name == "c") {
        current = el.attr("r");
        CellView c;
        if (el.attrs.count("s")) c.style = el.attr("s");
        c.type = el.attr("t");
        s.cells[current] = c;
      } else if (el.name == "v") {
        s.cells[current].value = el.text;
      } else if (el.name == "mergeCell") {
        s.merges.push_back(el.attr("ref"));
      } else if (el.name == "col") {
        s.cols.push_back(el.attrs);
      }
    }
    return s;
  }

  // The text of a shared-string cell, or the number text of a numeric one.
  std::string value(const SheetData& s, const std::string& address) const {
    auto it = s.cells.find(address);
    if (it == s.cells.end()) return "<none>";
    // A shared-string cell's value is an index into strings_; at() throws when the index is out of
    // range.
    if (it->second.type == "s") return strings_.at(std::stoul(it->second.value));
    return it->second.value;
  }
  const std::map<std::string, std::string>& xf(const SheetData& s, const std::string& address) const {
    static const std::map<std::string, std::string> none;
    auto it = s.cells.find(address);
    if (it == s.cells.end()) return none;
    // Returns the cell's style entry; a missing cell gives an empty map, so the font, fill and
    // border lookups then throw from at().
    return xfs_.at(std::stoul(it->second.style));
  }
  // The font of a cell: its properties by element name (b, sz, color, name, u).
  std::map<std::string, std::string> font(const SheetData& s, const std::string& address) const {
    // Follows the cell's xf fontId to the font's property map.
    return fonts_.at(std::stoul(xf(s, address).at("fontId")));
  }
  std::string fill(const SheetData& s, const std::string& address) const {
    return fills_.at(std::stoul(xf(s, address).at("fillId")));
  }
  std::string border(const SheetData& s, const std::string& address) const {
    return borders_.at(std::stoul(xf(s, address).at("borderId")));
  }
  const std::vector<std::string>& strings() const { return strings_; }

 private:
  // The view keeps its own copy of the package bytes, and archive_ is opened over that copy.
  std::vector<std::uint8_t> bytes_;
  ZipArchive archive_;
  bool ok_ = false;
  std::vector<std::string> names_;
  std::map<std::string, std::string> parts_;
  std::vector<std::string> strings_;
  std::vector<std::map<std::string, std::string>> fonts_;
  std::vector<std::string> fills_;
  std::vector<std::string> borders_;
  std::vector<std::map<std::string, std::string>> xfs_;
};

}  // namespace qv::testing
