// The shared-strings part (xl/sharedStrings.xml): every text of every sheet
// once, cells referring to it by index.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "ooxml/limits.h"
#include "ooxml/xml_writer.h"
#include "xlsx/cell_format.h"

namespace qv::xlsx {

// A text shown only for display, cut to fit one cell (kMaxCellTextUnits) with
// "…" at the end (never inside a surrogate pair); shorter texts are returned
// as they are.
Text fitCellText(TextView text);
// Whether a text fits one cell as it is written: without the units XML
// cannot hold but for lone surrogates, whose escapes count as the one unit
// each stands for.
bool fitsCell(TextView text);


// One run of a rich text; without a font it takes the cell's.
struct TextRun {
  Text text;
  std::optional<Font> font;
};

class SharedStrings {
 public:
  // The index of a plain text, added on first use. The units that
  // writeTextElement drops are dropped first, so equal written texts share
  // one entry.
  std::uint32_t add(TextView text);
  // A rich text is never shared with another.
  std::uint32_t addRich(std::vector<TextRun> runs);

  std::size_t uniqueCount() const { return items_.size(); }
  std::uint64_t referenceCount() const { return references_; }

  void write(XmlWriter& xml) const;

 private:
  // Plain texts live end to end in one pool and are found through an
  // open-addressing table of item numbers: a large sheet holds tens of
  // thousands of texts, and a string object and a map node each would
  // cost more than the texts themselves.
  struct Item {
    std::uint32_t offset = 0, length = 0;
    std::int32_t rich = -1;  // index into rich_, or -1 for a plain text
  };
  // A slot keeps its text's hash beside the item number, so that a probe
  // past another text reads neither that item nor the pool (a sheet of
  // 640,000 distinct texts otherwise waits on memory at every step), and a
  // larger table rehashes nothing.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t item = 0;  // item number + 1; 0 is a free slot
  };
  TextView textOf(const Item& item) const { return TextView(pool_).substr(item.offset, item.length); }
  static std::uint32_t hashOf(TextView text);
  void grow();

  Text pool_;
  std::vector<Item> items_;
  std::vector<std::vector<TextRun>> rich_;
  std::vector<Slot> table_;
  std::uint64_t references_ = 0;
};

// Writes a `t` element of a cell's text. The units the XML writer drops
// wherever they stand (control characters but tab, line feed and carriage
// return; U+007F, U+FFFE, U+FFFF) are left out first. Then a surrogate
// without its pair is written as the "_xHHHH_" escape of that unit, and an
// underscore that would start such an escape in the text itself as
// "_x005F_", so that a reader decoding the escapes gets the rest of the text
// back unchanged; other texts as they are. With xml:space="preserve" when
// the written text holds a line break or begins or ends with white space.
void writeTextElement(XmlWriter& xml, TextView text);

}  // namespace qv::xlsx
