// The workbook part (xl/workbook.xml): the sheets in their order, the view
// that says which sheet opens, and the defined names (print areas).
#pragma once

#include <string>
#include <vector>

#include "foundation/text.h"
#include "ooxml/xml_writer.h"
#include "xlsx/cell_format.h"

namespace qv::xlsx {

struct WorkbookSheet {
  Text name;
  std::string relId;
};

struct DefinedName {
  std::string name;       // "_xlnm.Print_Area"
  int localSheetId = -1;  // zero-based sheet index, -1 for the whole workbook
  Text value;
};

struct WorkbookPart {
  std::vector<WorkbookSheet> sheets;
  std::size_t activeTab = 0;
  std::vector<DefinedName> definedNames;
};

// 'Rack Diagram'!$A1:$S147: the quoted sheet name (an apostrophe doubled),
// and a dollar sign before each column, the rows carrying none.
Text printAreaReference(TextView sheetName, const Range& range);

void writeWorkbook(XmlWriter& xml, const WorkbookPart& workbook);

}  // namespace qv::xlsx
