// A SpreadsheetML package written in one pass: the sheets stream into their
// ZIP entries, compressed as they are written, and the parts that depend on
// every sheet (styles, shared strings, workbook) follow at the end.
//
//   XlsxPackage pkg(plan);
//   auto& sheet = pkg.beginSheet(layout);   // plan.sheets[0]
//   sheet.beginRow(1); sheet.text(1, u"...", pkg.styles().add(format));
//   pkg.endSheet();
//   ...                                     // every sheet of the plan, in order
//   std::vector<std::uint8_t> bytes = pkg.finish();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ooxml/xml_writer.h"
#include "ooxml/zip_writer.h"
#include "opc/doc_props.h"
#include "xlsx/shared_strings_writer.h"
#include "xlsx/styles_writer.h"
#include "xlsx/workbook_writer.h"
#include "xlsx/worksheet_writer.h"

namespace qv::xlsx {

struct SheetPlan {
  Text name;
  bool notes = false;  // the sheet may carry notes (a comments part and a VML drawing)
};

struct PackagePlan {
  std::vector<SheetPlan> sheets;
  opc::CoreProperties core;  // an empty `modified` is the moment finish() runs
  opc::AppProperties app;    // sheet titles default to the sheet names
  Font defaultFont;
  Text noteAuthor;
  int deflateLevel = 6;
};

class XlsxPackage {
 public:
  explicit XlsxPackage(PackagePlan plan);
  ~XlsxPackage();

  StyleSheet& styles() { return styles_; }
  SharedStrings& strings() { return strings_; }

  WorksheetWriter& beginSheet(const SheetLayout& layout);
  void endSheet();

  void setActiveTab(std::size_t index) { workbook_.activeTab = index; }
  void defineName(DefinedName name) { workbook_.definedNames.push_back(std::move(name)); }

  std::vector<std::uint8_t> finish();

  // Uncompressed bytes of every part written so far.
  std::uint64_t xmlBytes() const { return xmlBytes_; }

 private:
  XmlWriter& beginPart(const std::string& name);
  void endPart();
  void writePart(const std::string& name, const std::function<void(XmlWriter&)>& body);

  PackagePlan plan_;
  ZipWriter zip_;
  StyleSheet styles_;
  SharedStrings strings_;
  WorkbookPart workbook_;
  std::unique_ptr<XmlWriter> part_;
  std::unique_ptr<WorksheetWriter> sheet_;
  std::size_t sheetIndex_ = 0;
  std::uint64_t xmlBytes_ = 0;
};

}  // namespace qv::xlsx
