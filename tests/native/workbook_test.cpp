// The workbook model: what the reader takes from a package, cell by cell.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "inventory/inventory_reader.h"
#include "tests/native/workbook_fixture.h"
#include "xlsx/reader_parts.h"
#include "xlsx/workbook.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qv {
namespace {

using testing::bytesOf;
using testing::makeSheetWorkbook;
using testing::makeWorkbook;
using testing::SheetPart;
using testing::WorkbookParts;

Workbook load(const std::string& package) {
  Workbook wb;
  ReadFailure f = loadWorkbook(bytesOf(package), wb);
  EXPECT_FALSE(f) << faultName(f.fault) << ": " << f.what;
  return wb;
}

ReadFault loadFault(const std::string& package) {
  Workbook wb;
  return loadWorkbook(bytesOf(package), wb).fault;
}

std::string u8(const Text& t) { return toUtf8(t); }

// ---- values ---------------------------------------------------------------

const char* kSharedStrings =
    "<si><t>plain</t></si>"                                                         // 0
    "<si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r></si>"                      // 1
    "<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh><phoneticPr fontId=\"1\"/></si>"  // 2
    "<si><t>a_x0041_b_x004a_c_x004A_</t></si>"                                       // 3
    "<si><t>_x005F_x0041_</t></si>"                                                  // 4
    "<si><t>_xD800_</t></si>"                                                        // 5
    "<si><t xml:space=\"preserve\">  pad\t </t></si>"                                // 6
    "<si><r><t>x</t></r><rPh><t>y</t></rPh></si>"                                    // 7
    "<si/>"                                                                          // 8
    "<si><t>a&amp;b &lt;c&gt;</t></si>";                                            // 9

const char* kStyles =
    "<numFmts count=\"5\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0 &quot;days&quot;\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"[Red]0.00\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"[h]\"/>"
    "<numFmt numFmtId=\"14\" formatCode=\"0.00\"/></numFmts>"
    "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs>"
    "<xf numFmtId=\"0\"/>"    // 0
    "<xf numFmtId=\"22\"/>"   // 1 date (built-in)
    "<xf numFmtId=\"164\"/>"  // 2 date (own)
    "<xf numFmtId=\"165\"/>"  // 3 quoted text only
    "<xf numFmtId=\"166\"/>"  // 4 bracketed colour only
    "<xf numFmtId=\"167\"/>"  // 5 bracketed only
    "<xf numFmtId=\"45\"/>"   // 6 date (built-in mm:ss)
    "<xf numFmtId=\"50\"/>"   // 7 a built-in id without a format here
    "<xf numFmtId=\"14\"/>"   // 8 built-in date id that the workbook redefines
    "<xf numFmtId=\"11\"/>"   // 9 scientific
    "</cellXfs>";

struct ValueCase {
  std::string cellXml;  // the <c> element, in column A of its own row
  ValueKind kind;
  bool formula, hyperlink;
  std::string text;  // cellText
};

TEST(WorkbookValues, EveryCellTypeReadsAsItsValue) {
  const std::vector<ValueCase> cases = {
      {R"(<c r="A1" t="s"><v>0</v></c>)", ValueKind::Text, false, false, "plain"},
      {R"(<c r="A2" t="s"><v>1</v></c>)", ValueKind::RichText, false, false, "rich"},
      {R"(<c r="A3" t="s"><v>2</v></c>)", ValueKind::Text, false, false, "漢字"},
      {R"(<c r="A4" t="s"><v>3</v></c>)", ValueKind::Text, false, false, "aAb_x004a_cJ"},
      {R"(<c r="A5" t="s"><v>4</v></c>)", ValueKind::Text, false, false, "_x0041_"},
      {R"(<c r="A6" t="s"><v>6</v></c>)", ValueKind::Text, false, false, "pad"},
      {R"(<c r="A7" t="s"><v>7</v></c>)", ValueKind::RichText, false, false, "x"},
      {R"(<c r="A8" t="s"><v>8</v></c>)", ValueKind::Text, false, false, ""},
      {R"(<c r="A9" t="s"><v>9</v></c>)", ValueKind::Text, false, false, "a&b <c>"},
      {R"(<c r="A10" t="inlineStr"><is><t> inline _x0041_ </t></is></c>)", ValueKind::Text, false, false,
       "inline _x0041_"},
      {R"(<c r="A11" t="inlineStr"><is><r><t>in</t></r><r><t>runs</t></r><rPh><t>no</t></rPh></is></c>)",
       ValueKind::RichText, false, false, "inruns"},
      {R"(<c r="A12" t="str"><v>text</v></c>)", ValueKind::Text, false, false, "text"},
      {R"(<c r="A13" t="b"><v>0</v></c>)", ValueKind::Boolean, false, false, "false"},
      {R"(<c r="A14" t="b"><v>1</v></c>)", ValueKind::Boolean, false, false, "true"},
      {R"(<c r="A15" t="b"><v>2</v></c>)", ValueKind::Boolean, false, false, "true"},
      {R"(<c r="A16" t="e"><v>#N/A</v></c>)", ValueKind::Error, false, false, ""},
      {R"(<c r="A17"><v>1001</v></c>)", ValueKind::Number, false, false, "1001"},
      {R"(<c r="A18" t="n"><v>-0</v></c>)", ValueKind::Number, false, false, "0"},
      {R"(<c r="A19"><v>12345678901234567890</v></c>)", ValueKind::Number, false, false, "12345678901234567000"},
      {R"(<c r="A20"><v>1.5E-7</v></c>)", ValueKind::Number, false, false, "1.5e-7"},
      {R"(<c r="A21"><v>0.1</v></c>)", ValueKind::Number, false, false, "0.1"},
      {R"(<c r="A22" s="1"><v>45000.5</v></c>)", ValueKind::Date, false, false, ""},
      {R"(<c r="A23" s="2"><v>45000</v></c>)", ValueKind::Date, false, false, ""},
      {R"(<c r="A24" s="3"><v>3</v></c>)", ValueKind::Number, false, false, "3"},
      {R"(<c r="A25" s="4"><v>3</v></c>)", ValueKind::Number, false, false, "3"},
      {R"(<c r="A26" s="5"><v>3</v></c>)", ValueKind::Number, false, false, "3"},
      {R"(<c r="A27" s="6"><v>3</v></c>)", ValueKind::Date, false, false, ""},
      {R"(<c r="A28" s="7"><v>3</v></c>)", ValueKind::Number, false, false, "3"},
      {R"(<c r="A29" s="8"><v>3</v></c>)", ValueKind::Number, false, false, "3"},
      {R"(<c r="A30" s="9"><v>3</v></c>)", ValueKind::Number, false, false, "3"},
      {R"(<c r="A31" t="str"><f>A1&amp;""</f><v>cached</v></c>)", ValueKind::Text, true, false, "cached"},
      {R"(<c r="A32"><f>1-1</f><v>0</v></c>)", ValueKind::Number, true, false, "0"},
      {R"(<c r="A33" t="b"><f>1=2</f><v>0</v></c>)", ValueKind::Boolean, true, false, "false"},
      {R"(<c r="A34" t="e"><f>1/0</f><v>#DIV/0!</v></c>)", ValueKind::Error, true, false, ""},
      {R"(<c r="A35" s="1"><f>NOW()</f><v>45000</v></c>)", ValueKind::Date, true, false, ""},
      {R"(<c r="A36"><f>SUM(B1:B2)</f></c>)", ValueKind::None, true, false, ""},
      {R"(<c r="A37"><f t="shared" ref="A37:A38" si="0">B1</f><v>7</v></c>)", ValueKind::Number, true, false, "7"},
      {R"(<c r="A38"><f t="shared" si="0"/><v>8</v></c>)", ValueKind::Number, true, false, "8"},
      {R"(<c r="A39"><f t="array" ref="A39">B1*2</f><v>9</v></c>)", ValueKind::Number, true, false, "9"},
      {R"(<c r="A40" t="s"><v>0</v></c>)", ValueKind::Text, false, true, "plain"},
      {R"(<c r="A41" t="str"><f>HYPERLINK("x","shown")</f><v>shown</v></c>)", ValueKind::Text, true, true,
       "shown"},
      {R"(<c r="A42" s="0"/>)", ValueKind::None, false, true, ""},
      {R"(<c r="A43" t="d"><v>2024-01-02T00:00:00Z</v></c>)", ValueKind::Date, false, false, ""},
      {R"(<c r="A44"><v>  42 </v></c>)", ValueKind::Number, false, false, "42"},
      {R"(<c r="A45" t="str"><v></v></c>)", ValueKind::Text, false, false, ""},
      {R"(<c r="A46"><v>1e21</v></c>)", ValueKind::Number, false, false, "1e+21"},
  };
  std::string rows;
  for (std::size_t i = 0; i < cases.size(); ++i)
    rows += "<row r=\"" + std::to_string(i + 1) + "\">" + cases[i].cellXml + "</row>";
  const std::string links =
      "<hyperlinks><hyperlink ref=\"A40\" r:id=\"rId1\"/><hyperlink ref=\"A41\" r:id=\"rId2\"/>"
      "<hyperlink ref=\"A42\" r:id=\"rId3\"/><hyperlink ref=\"A1\" location=\"Sheet1!A1\"/>"
      "<hyperlink ref=\"A2:A3\" r:id=\"rId4\"/></hyperlinks>";
  Workbook wb = load(makeSheetWorkbook("S", "<sheetData>" + rows + "</sheetData>" + links, kSharedStrings, kStyles));
  ASSERT_EQ(wb.worksheets().size(), 1u);
  const Worksheet& ws = wb.worksheets()[0];
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].cellXml);
    CellValue v = ws.cell(static_cast<std::uint32_t>(i + 1), 1);
    EXPECT_EQ(v.kind, cases[i].kind);
    EXPECT_EQ(v.formula, cases[i].formula);
    EXPECT_EQ(v.hyperlink, cases[i].hyperlink);
    EXPECT_EQ(u8(cellText(v)), cases[i].text);
    EXPECT_TRUE(v.present());
  }
  CellValue rich = ws.cell(2, 1);
  ASSERT_EQ(rich.runs().size(), 2u);
  EXPECT_EQ(rich.runs()[0], u"ri");
  EXPECT_EQ(rich.runs()[1], u"ch");
  EXPECT_EQ(ws.cell(16, 1).text, u"#N/A");
}

TEST(WorkbookValues, EscapesStandForAnyCodeUnitIncludingLoneSurrogates) {
  Workbook wb = load(makeSheetWorkbook("S", R"(<sheetData><row r="1"><c r="A1" t="s"><v>5</v></c></row></sheetData>)",
                                       kSharedStrings));
  CellValue v = wb.worksheets()[0].cell(1, 1);
  ASSERT_EQ(v.text.size(), 1u);
  EXPECT_EQ(v.text[0], char16_t(0xD800));

  struct Row {
    const char16_t* in;
    const char16_t* out;
  };
  for (const Row& r : std::vector<Row>{{u"_x000D_", u"\r"},
                                       {u"_x000d_", u"_x000d_"},
                                       {u"_x00410_", u"_x00410_"},
                                       {u"__x0041__", u"_A_"},
                                       {u"_x0041", u"_x0041"},
                                       {u"x_x0042__x0043_", u"xBC"}})
    EXPECT_EQ(decodeEscapes(r.in), r.out) << toUtf8(r.in);
}

TEST(WorkbookValues, CellsOfDamagedOrOddFilesGiveAClearAnswer) {
  // A shared-string index with no item is damage, not an empty cell.
  EXPECT_EQ(loadFault(makeSheetWorkbook("S", R"(<sheetData><row r="1"><c r="A1" t="s"><v>3</v></c></row></sheetData>)",
                                        "<si><t>only</t></si>")),
            ReadFault::Damaged);
  EXPECT_EQ(loadFault(makeSheetWorkbook("S", R"(<sheetData><row r="1"><c r="A1" t="s"><v>x</v></c></row></sheetData>)",
                                        "<si><t>only</t></si>")),
            ReadFault::Damaged);
  EXPECT_EQ(loadFault(makeSheetWorkbook("S", R"(<sheetData><row r="1"><c r="1A"><v>1</v></c></row></sheetData>)")),
            ReadFault::Malformed);
  EXPECT_EQ(loadFault(makeSheetWorkbook("S", R"(<sheetData><row r="0"/></sheetData>)")), ReadFault::Malformed);
  EXPECT_EQ(loadFault(makeSheetWorkbook("S", R"(<sheetData><row r="1048577"/></sheetData>)")), ReadFault::Malformed);
  EXPECT_EQ(loadFault(makeSheetWorkbook("S", R"(<sheetData><row r="1"><c r="XFE1"><v>1</v></c></row></sheetData>)")),
            ReadFault::Malformed);
  EXPECT_EQ(loadFault(makeSheetWorkbook("S", R"(<mergeCells><mergeCell ref="A1:"/></mergeCells>)")),
            ReadFault::Malformed);
}

// ---- rows and present cells ----------------------------------------------

TEST(WorkbookRows, RowCountCountsEveryRowElementAndMergedRow) {
  struct Case {
    std::string content;
    std::uint32_t rowCount;
  };
  const std::vector<Case> cases = {
      {"<sheetData/>", 0},
      {R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="20000" ht="30" customHeight="1"/></sheetData>)",
       20000},
      {R"(<sheetData><row r="3" s="2" customFormat="1"/></sheetData>)", 3},
      {R"(<sheetData><row r="2"/></sheetData><mergeCells><mergeCell ref="B4:C9"/></mergeCells>)", 9},
      {R"(<sheetData><row><c><v>1</v></c></row><row><c><v>2</v></c></row></sheetData>)", 2},
      {R"(<sheetData><row r="5"/><row/></sheetData>)", 6},
      {R"(<sheetData><row r="9"/><row r="4"/></sheetData>)", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Workbook wb = load(makeSheetWorkbook("S", c.content));
    EXPECT_EQ(wb.worksheets()[0].rowCount(), c.rowCount);
  }
}

std::vector<std::pair<std::uint32_t, std::string>> present(const Worksheet& ws, std::uint32_t row) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (const auto& p : ws.presentCells(row)) out.emplace_back(p.col, u8(cellText(p.value)));
  return out;
}

TEST(WorkbookRows, PresentCellsAreValuesLinksAndCoveredMergeCells) {
  const std::string content =
      R"(<sheetData>)"
      R"(<row r="1"><c r="A1" s="3"/><c r="B1"/><c r="C1" t="str"><v>c</v></c><c r="E1"><f>X</f></c></row>)"
      R"(<row r="2"><c r="A2" t="str"><v>top</v></c><c r="B2" t="str"><v>hidden by merge</v></c>)"
      R"(<c r="D2" t="str"><v>d</v></c></row>)"
      R"(<row r="3"><c r="C3" t="str"><v>below</v></c></row>)"
      R"(<row r="5"><c r="C5" s="1"/></row>)"
      R"(</sheetData><mergeCells><mergeCell ref="A2:B3"/><mergeCell ref="D5:E6"/></mergeCells>)"
      R"(<hyperlinks><hyperlink ref="G1" r:id="rId9"/></hyperlinks>)";
  Workbook wb = load(makeSheetWorkbook("S", content));
  const Worksheet& ws = wb.worksheets()[0];
  using P = std::vector<std::pair<std::uint32_t, std::string>>;
  EXPECT_EQ(present(ws, 1), (P{{3, "c"}, {5, ""}, {7, ""}}));
  EXPECT_EQ(present(ws, 2), (P{{1, "top"}, {2, "top"}, {4, "d"}}));
  EXPECT_EQ(present(ws, 3), (P{{1, "top"}, {2, "top"}, {3, "below"}}));
  EXPECT_EQ(present(ws, 4), P{});
  // The top-left cell of D5:E6 holds nothing: it is not present, the rest of the range is.
  EXPECT_EQ(present(ws, 5), (P{{5, ""}}));
  EXPECT_EQ(present(ws, 6), (P{{4, ""}, {5, ""}}));
  EXPECT_EQ(u8(cellText(ws.cell(3, 2))), "top");
  EXPECT_EQ(u8(cellText(ws.cell(2, 2))), "top");
  EXPECT_FALSE(ws.cell(1, 1).present());
  EXPECT_FALSE(ws.cell(99, 99).present());
  // Cell counts (for the editor's table) also count formatted empty cells.
  EXPECT_EQ(ws.cellCount(1), 7u);
  EXPECT_EQ(ws.cellCount(3), 3u);
  EXPECT_EQ(ws.cellCount(4), 0u);
  EXPECT_EQ(ws.cellCount(5), 5u);
}

TEST(WorkbookRows, CellsWithoutReferencesFollowTheirNeighbours) {
  Workbook wb = load(makeSheetWorkbook(
      "S", R"(<sheetData><row><c t="str"><v>a</v></c><c r="C1" t="str"><v>c</v></c><c t="str"><v>d</v></c></row>)"
           R"(<row><c><v>1</v></c></row><row r="7"><c t="str"><v>x</v></c></row></sheetData>)"));
  const Worksheet& ws = wb.worksheets()[0];
  using P = std::vector<std::pair<std::uint32_t, std::string>>;
  EXPECT_EQ(present(ws, 1), (P{{1, "a"}, {3, "c"}, {4, "d"}}));
  EXPECT_EQ(present(ws, 2), (P{{1, "1"}}));
  EXPECT_EQ(present(ws, 7), (P{{1, "x"}}));
}

// Every cell with a reference is where its reference says, as other
// spreadsheet programs place it; a row element without a number takes its
// first cell's row, or without a reference there the row after the last.
TEST(WorkbookRows, RowsWithoutNumbersTakeThemFromTheirCells) {
  auto c = [](const char* ref, const char* text) {
    return std::string("<c") + (*ref ? std::string(" r=\"") + ref + "\"" : "") + " t=\"str\"><v>" + text + "</v></c>";
  };
  using P = std::vector<std::pair<std::uint32_t, std::string>>;
  struct Case {
    const char* what;
    std::string rows;
    std::vector<std::pair<std::uint32_t, P>> expected;  // rows not listed hold nothing
    std::uint32_t rowCount;
  };
  const std::vector<Case> cases = {
      {"cells at A2, A4 and A7", "<row>" + c("A2", "a2") + "</row><row>" + c("A4", "a4") + "</row><row>" + c("A7", "a7") + "</row>",
       {{2, {{1, "a2"}}}, {4, {{1, "a4"}}}, {7, {{1, "a7"}}}}, 7},
      {"counting goes on from the row before, numbered or not",
       "<row r=\"5\">" + c("A5", "a5") + "</row><row>" + c("A9", "a9") + "</row><row>" + c("", "next") + "</row><row/>",
       {{5, {{1, "a5"}}}, {9, {{1, "a9"}}}, {10, {{1, "next"}}}}, 11},
      {"cells of two rows in one row element",
       "<row>" + c("A2", "a2") + c("B3", "b3") + c("", "c") + "</row><row>" + c("", "next") + "</row>",
       {{2, {{1, "a2"}, {3, "c"}}}, {3, {{1, "next"}, {2, "b3"}}}}, 3},
      {"a reference that leaves its numbered row", "<row r=\"3\">" + c("A5", "a5") + c("", "b") + "</row><row>" + c("", "next") + "</row>",
       {{3, {{2, "b"}}}, {4, {{1, "next"}}}, {5, {{1, "a5"}}}}, 5},
      {"a first cell without a reference", "<row>" + c("", "x") + c("B4", "b4") + "</row><row>" + c("", "next") + "</row>",
       {{1, {{1, "x"}}}, {2, {{1, "next"}}}, {4, {{2, "b4"}}}}, 4},
      {"a row without cells", "<row/><row>" + c("A3", "a3") + "</row>", {{3, {{1, "a3"}}}}, 3},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    Workbook wb = load(makeSheetWorkbook("S", "<sheetData>" + cs.rows + "</sheetData>"));
    const Worksheet& ws = wb.worksheets()[0];
    EXPECT_EQ(ws.rowCount(), cs.rowCount);
    for (std::uint32_t r = 1; r <= 12; ++r) {
      P want;
      for (const auto& [row, cells] : cs.expected)
        if (row == r) want = cells;
      EXPECT_EQ(present(ws, r), want) << "row " << r;
    }
  }
}

TEST(WorkbookRows, CellsOutOfOrderAreSortedAndTheLastOfTwinsWins) {
  Workbook wb = load(makeSheetWorkbook(
      "S", R"(<sheetData><row r="2"><c r="C2"><v>3</v></c><c r="A2"><v>1</v></c></row>)"
           R"(<row r="1"><c r="B1"><v>5</v></c><c r="B1"><v>6</v></c></row></sheetData>)"));
  const Worksheet& ws = wb.worksheets()[0];
  using P = std::vector<std::pair<std::uint32_t, std::string>>;
  EXPECT_EQ(present(ws, 1), (P{{2, "6"}}));
  EXPECT_EQ(present(ws, 2), (P{{1, "1"}, {3, "3"}}));
}

// Sheets of more cells than one pass over them takes at a time, in order and
// not, each shared item its own text; a twin's dropped value names no item.
TEST(WorkbookRows, SharedItemsOfManyCellsInAnyOrder) {
  // The first item no cell uses: every other item's place differs from its number.
  const std::string items = "<si><t>unused</t></si><si><t>a</t></si><si><t>b</t></si><si><t>c</t></si>";
  auto rows = [](bool reversed, std::uint32_t badRow) {
    std::string xml;
    for (std::uint32_t i = 0; i < 9000; ++i) {
      const std::uint32_t r = reversed ? 9000 - i : i + 1;
      const std::string ref = "A" + std::to_string(r);
      xml += "<row r=\"" + std::to_string(r) + "\">";
      if (r == 1) xml += R"(<c r="B1" t="s"><v>9</v></c><c r="B1" t="s"><v>2</v></c>)";
      xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(r == badRow ? 7 : 1 + r % 3) + "</v></c></row>";
    }
    return "<sheetData>" + xml + "</sheetData>";
  };
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "cells in reverse order" : "cells in order");
    Workbook wb = load(makeSheetWorkbook("S", rows(reversed, 0), items));
    const Worksheet& ws = wb.worksheets()[0];
    EXPECT_EQ(ws.rowCount(), 9000u);
    EXPECT_EQ(u8(cellText(ws.cell(1, 2))), "b");
    for (std::uint32_t r : {1u, 4096u, 4097u, 8192u, 9000u})
      EXPECT_EQ(u8(cellText(ws.cell(r, 1))), std::string(1, char('a' + r % 3))) << "row " << r;
    EXPECT_EQ(loadFault(makeSheetWorkbook("S", rows(reversed, 6000), items)), ReadFault::Damaged);
  }
}

// ---- merged ranges --------------------------------------------------------

TEST(WorkbookMerges, OverlappingRangesFailTheLoad) {
  struct Case {
    std::vector<std::string> ranges;
    bool overlap;
  };
  const std::vector<Case> cases = {
      {{"A1:B2", "C1:D2"}, false},
      {{"A1:B2", "A3:B4"}, false},
      {{"A1:B2", "B2:C3"}, true},
      {{"A1:B2", "A1:B2"}, true},
      {{"A1:C3", "B2"}, true},
      {{"A1:A10", "C1:C10", "B5:B6", "A11:C11"}, false},
      {{"A1:A10", "C1:C10", "B5:B6", "A10:C11"}, true},
      {{"B1:B9", "A5:C5"}, true},
      {{"A1:D1", "B2:B3", "C1:C2"}, true},
      {{"E2:F3", "A1:B1", "D4:G4"}, false},
      {{"C3:A1", "B2:B2"}, true},
  };
  for (const auto& c : cases) {
    std::string xml = "<mergeCells>";
    for (const auto& r : c.ranges) xml += "<mergeCell ref=\"" + r + "\"/>";
    xml += "</mergeCells>";
    SCOPED_TRACE(xml);
    EXPECT_EQ(loadFault(makeSheetWorkbook("S", "<sheetData/>" + xml)), c.overlap ? ReadFault::Damaged : ReadFault::None);
  }
}

TEST(WorkbookMerges, ManyRangesAreCheckedAndIndexed) {
  // 100,000 two-cell ranges in 50,000 rows, then one that overlaps the last.
  WorksheetBuilder b(u"S");
  for (std::uint32_t r = 1; r <= 50000; ++r) {
    b.addMerge(CellRange{r, 1, r, 2});
    b.addMerge(CellRange{r, 4, r, 5});
    b.setText(r, 1, u"v");
  }
  Worksheet ws;
  ASSERT_FALSE(b.build(ws));
  EXPECT_EQ(ws.rowCount(), 50000u);
  std::vector<RowSegment> segments;
  ws.rowSegments(31234, segments);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].first, 1u);
  EXPECT_EQ(segments[1].first, 2u);
  EXPECT_EQ(u8(cellText(segments[1].value)), "v");
  EXPECT_EQ(segments[2].first, 5u);

  WorksheetBuilder bad(u"S");
  for (std::uint32_t r = 1; r <= 50000; ++r) bad.addMerge(CellRange{r, 1, r, 2});
  bad.addMerge(CellRange{49999, 2, 50000, 3});
  Worksheet ws2;
  EXPECT_EQ(bad.build(ws2).fault, ReadFault::Damaged);
}

TEST(WorkbookMerges, HugeRangesAreNeverStoredCellByCell) {
  Workbook wb = load(makeSheetWorkbook(
      "S", R"(<sheetData><row r="1"><c r="A1" t="str"><v>all</v></c></row></sheetData>)"
           R"(<mergeCells><mergeCell ref="A1:XFD1048576"/></mergeCells>)"));
  const Worksheet& ws = wb.worksheets()[0];
  EXPECT_EQ(ws.rowCount(), kMaxSheetRows);
  EXPECT_EQ(u8(cellText(ws.cell(kMaxSheetRows, kMaxSheetColumns))), "all");
  std::vector<RowSegment> segments;
  ws.rowSegments(500000, segments);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].last, kMaxSheetColumns);
}

// ---- sheets ---------------------------------------------------------------

TEST(WorkbookSheets, WorksheetsComeInTabOrderWithoutChartSheets) {
  WorkbookParts parts;
  parts.sheets = {SheetPart{"Chart", "", "", "chartsheet"}, SheetPart{"Hidden", "<sheetData/>", "hidden"},
                  SheetPart{"Missing part", "", "", "worksheet", false}, SheetPart{"设备列表", "<sheetData/>"},
                  SheetPart{"Very", "<sheetData/>", "veryHidden"}};
  Workbook wb = load(makeWorkbook(parts));
  ASSERT_EQ(wb.worksheets().size(), 3u);
  EXPECT_EQ(wb.worksheets()[0].name(), u"Hidden");
  EXPECT_EQ(wb.worksheets()[0].state(), Worksheet::State::Hidden);
  EXPECT_EQ(wb.worksheets()[1].name(), u"设备列表");
  EXPECT_EQ(wb.worksheets()[2].state(), Worksheet::State::VeryHidden);
}

TEST(WorkbookSheets, FindEquipmentSheetTakesTheFirstAcceptedNameHiddenIncluded) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> sheets;  // name, state
    int found;                                                // index, -1 for none
  };
  const std::vector<Case> cases = {
      {{{"Sheet1", ""}}, -1},
      {{{"Sheet1", ""}, {"DEVICE LIST", ""}}, 1},
      {{{"device_list", ""}}, 0},
      {{{"Device-List", ""}}, 0},
      {{{"devices", ""}}, 0},
      {{{"设备清单", ""}, {"Device", ""}, {"机柜图", ""}, {"设备明细", ""}}, -1},
      {{{"Devices", "hidden"}, {"设备列表", ""}}, 0},
      {{{"机柜图", ""}, {"設備列表", ""}, {"Equipment List", ""}}, 1},
  };
  for (const auto& c : cases) {
    WorkbookParts parts;
    for (const auto& [name, state] : c.sheets) parts.sheets.push_back(SheetPart{name, "<sheetData/>", state});
    Workbook wb = load(makeWorkbook(parts));
    const Worksheet* ws = findEquipmentSheet(wb);
    SCOPED_TRACE(c.sheets.front().first);
    if (c.found < 0) EXPECT_EQ(ws, nullptr);
    else EXPECT_EQ(ws, &wb.worksheets()[static_cast<std::size_t>(c.found)]);
  }
}

TEST(WorkbookSheets, PackagesOfOtherKindsAndDamagedPackages) {
  using testing::FixtureEntry;
  using testing::makeZip;
  const std::string docx = makeZip(
      {FixtureEntry{"_rels/.rels", std::string("<Relationships xmlns=\"x\"><Relationship Id=\"rId1\" Type=\"") +
                                       testing::kRelTypes + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       FixtureEntry{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body/></w:document>"}});
  EXPECT_TRUE(load(docx).worksheets().empty());
  EXPECT_TRUE(load(makeZip({FixtureEntry{"a.txt", "hello"}})).worksheets().empty());

  const std::string good = makeSheetWorkbook("S", R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)");
  EXPECT_EQ(loadFault("not a zip at all"), ReadFault::NotZip);
  EXPECT_NE(loadFault(good.substr(0, good.size() / 2)), ReadFault::None);
  EXPECT_EQ(loadFault(makeSheetWorkbook("S", "<sheetData><row></sheetData>")), ReadFault::Malformed);
  EXPECT_EQ(loadFault(makeSheetWorkbook("S", "<sheetData/>", "<si><t>open</si>")), ReadFault::Malformed);
  std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  ole.resize(4096, '\0');
  EXPECT_EQ(loadFault(ole), ReadFault::Encrypted);
}

TEST(WorkbookSheets, PartsAreFoundThroughTheirRelationships) {
  using testing::FixtureEntry;
  using testing::makeZip;
  const std::string main = testing::kMainNs;
  const std::string types = testing::kRelTypes;
  // A writer that puts its parts elsewhere, prefixes its elements and uses another relationship prefix.
  const std::string package = makeZip({
      FixtureEntry{"_rels/.rels", "<Relationships xmlns=\"p\"><Relationship Id=\"a\" Type=\"" + types +
                                      "officeDocument\" Target=\"/book/Main%20Book.xml\"/></Relationships>"},
      FixtureEntry{"book/Main Book.xml", "<x:workbook xmlns:x=\"" + main + "\" xmlns:rel=\"" + testing::kRelNs +
                                             "\"><x:sheets><x:sheet name=\"Devices\" sheetId=\"1\" rel:id=\"s1\"/>"
                                             "</x:sheets></x:workbook>"},
      FixtureEntry{"book/_rels/Main Book.xml.rels",
                   "<Relationships xmlns=\"p\"><Relationship Id=\"s1\" Type=\"" + types +
                       "worksheet\" Target=\"../sheets/one.xml\"/><Relationship Id=\"t\" Type=\"" + types +
                       "sharedStrings\" Target=\"strings.xml\"/></Relationships>"},
      FixtureEntry{"book/strings.xml", "<x:sst xmlns:x=\"" + main + "\"><x:si><x:t>shared</x:t></x:si></x:sst>"},
      FixtureEntry{"SHEETS/ONE.XML", "<x:worksheet xmlns:x=\"" + main +
                                         "\"><x:sheetData><x:row r=\"1\"><x:c r=\"B1\" t=\"s\"><x:v>0</x:v></x:c>"
                                         "</x:row></x:sheetData></x:worksheet>"},
  });
  Workbook wb = load(package);
  ASSERT_EQ(wb.worksheets().size(), 1u);
  EXPECT_EQ(wb.worksheets()[0].name(), u"Devices");
  EXPECT_EQ(u8(cellText(wb.worksheets()[0].cell(1, 2))), "shared");
}

TEST(WorkbookSheets, CellLimitIsAReadFailure) {
  WorkbookLimits limits;
  limits.maxCells = 3;
  Workbook wb;
  std::string pkg = makeSheetWorkbook("S", R"(<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>1</v></c>)"
                                           R"(<c r="C1"><v>1</v></c><c r="D1"><v>1</v></c></row></sheetData>)");
  EXPECT_EQ(loadWorkbook(bytesOf(pkg), wb, limits).fault, ReadFault::Limit);
  limits.maxCells = 4;
  EXPECT_FALSE(loadWorkbook(bytesOf(pkg), wb, limits));
}

// ---- what an inventory can hold -------------------------------------------

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string letters(std::size_t col) {
  std::string s;
  for (; col > 0; col = (col - 1) / 26) s.insert(s.begin(), char('A' + (col - 1) % 26));
  return s;
}

std::string sheetWithCell(const std::string& cell) {
  return "<sheetData><row r=\"1\">" + cell + "</row></sheetData>";
}

// Loaded for one sheet, chosen by name before any sheet is read: the others
// are never parsed (a broken or huge one costs nothing), and of the shared
// strings only the chosen sheet's are kept.
TEST(WorkbookSheets, OnlyTheChosenSheetIsRead) {
  const std::string many = repeat("<c/>", 64);
  std::string longRows;
  for (int r = 1; r <= 50'000; ++r) longRows += "<row>" + many + "</row>";
  const std::string package = makeWorkbook({{{"Broken", "<sheetData><row></sheetData>", ""},
                                             {"Chart", "", "", "chartsheet"},
                                             {"Long", "<sheetData>" + longRows + "</sheetData>", ""},
                                             {"Wanted", sheetWithCell(R"(<c r="B1" t="s"><v>2</v></c>)"), ""}},
                                            "<si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si>"});
  EXPECT_EQ(loadFault(package), ReadFault::Malformed);
  struct Case {
    SheetChoice choose;
    std::vector<std::string> names;  // of the sheets read
  };
  static std::vector<std::string> offered;
  const Case cases[] = {
      {[](std::span<const Text> names) -> std::size_t {
         offered.clear();
         for (const Text& n : names) offered.push_back(toUtf8(n));
         return 2;
       },
       {"Wanted"}},
      {[](std::span<const Text>) { return kNoWorksheet; }, {}},
      {[](std::span<const Text>) -> std::size_t { return 7; }, {}},
  };
  for (const Case& c : cases) {
    Workbook wb;
    ReadFailure f = loadWorkbook(bytesOf(package), wb, {}, c.choose);
    ASSERT_FALSE(f) << f.what;
    std::vector<std::string> names;
    for (const Worksheet& ws : wb.worksheets()) names.push_back(toUtf8(ws.name()));
    EXPECT_EQ(names, c.names);
  }
  // Chart sheets are no worksheets: they are not offered.
  EXPECT_EQ(offered, (std::vector<std::string>{"Broken", "Long", "Wanted"}));
  Workbook wb;
  ASSERT_FALSE(loadWorkbook(bytesOf(package), wb, {}, cases[0].choose));
  EXPECT_EQ(toUtf8(cellText(wb.worksheets()[0].cell(1, 2))), "two");
}

// A cell's text may be longer than Excel's 32,767 code units, however it is
// spelt: only the text budget (below) bounds it.
TEST(WorkbookLimitsOfAnInventory, CellTextsOfAnyLengthRead) {
  const std::string cjk = "机";  // 3 bytes of UTF-8, one code unit
  const std::string astral = "😀";  // 4 bytes, two code units
  struct Case {
    const char* label;
    std::string package;
    std::size_t units;
  };
  auto shared = [](const std::string& items) {
    return makeSheetWorkbook("S", sheetWithCell(R"(<c r="A1" t="s"><v>0</v></c>)"), items);
  };
  auto inlineCell = [](const std::string& is) {
    return makeSheetWorkbook("S", sheetWithCell(R"(<c r="A1" t="inlineStr"><is>)" + is + "</is></c>"));
  };
  auto strCell = [](const std::string& v) {
    return makeSheetWorkbook("S", sheetWithCell(R"(<c r="A1" t="str"><v>)" + v + "</v></c>"));
  };
  const Case cases[] = {
      {"shared, 32,767", shared("<si><t>" + std::string(32767, 'a') + "</t></si>"), 32767},
      {"shared, 32,768", shared("<si><t>" + std::string(32768, 'a') + "</t></si>"), 32768},
      {"shared, 32,768 Chinese characters", shared("<si><t>" + repeat(cjk, 32768) + "</t></si>"), 32768},
      {"shared, 16,384 pairs", shared("<si><t>" + repeat(astral, 16384) + "</t></si>"), 32768},
      {"shared, escapes decoding to 32,768", shared("<si><t>" + repeat("_x0041_", 32768) + "</t></si>"), 32768},
      {"shared, 250 runs of 132", shared("<si>" + repeat("<r><t>" + std::string(132, 'r') + "</t></r>", 250) + "</si>"),
       33000},
      {"inline, 32,768", inlineCell("<t>" + std::string(32768, 'i') + "</t>"), 32768},
      {"inline, 250 runs of 132", inlineCell(repeat("<r><t>" + std::string(132, 'r') + "</t></r>", 250)), 33000},
      {"inline, runs split by child elements",
       inlineCell(repeat("<r><rPr><b/></rPr><t>" + std::string(16384, 'r') + "</t></r>", 2)), 32768},
      {"str, 32,768", strCell(std::string(32768, 's')), 32768},
      {"str, 100,000 Chinese characters", strCell(repeat(cjk, 100000)), 100000},
  };
  for (const Case& c : cases) {
    Workbook wb;
    ReadFailure f = loadWorkbook(bytesOf(c.package), wb);
    ASSERT_FALSE(f) << c.label << ": " << f.what;
    EXPECT_EQ(wb.worksheets()[0].cell(1, 1).text.size(), c.units) << c.label;
  }
}

// Cells beyond the rows an inventory reads are counted, not kept; what a
// sheet may ask the reader to keep or look at is bounded.
TEST(WorkbookLimitsOfAnInventory, CellsRowsMergesAndFormatsAreBounded) {
  {
    const std::string pkg = makeSheetWorkbook(
        "S", R"(<sheetData><row r="10001"><c r="A10001" t="str"><v>last</v></c></row>)"
             R"(<row r="10002"><c r="A10002" t="str"><v>beyond</v></c></row><row r="900000" s="1"/></sheetData>)");
    Workbook wb = load(pkg);
    const Worksheet& sheet = wb.worksheets()[0];
    EXPECT_EQ(toUtf8(sheet.cell(10001, 1).text), "last");
    EXPECT_EQ(sheet.cell(10002, 1).kind, ValueKind::None);
    EXPECT_EQ(sheet.rowCount(), 900000u);
    EXPECT_EQ(sheet.storedCellCount(), 1u);
  }
  struct Case {
    const char* label;
    std::string package;
    ReadFault fault;
    SheetExcess excess = SheetExcess::None;
  };
  // 4 × 10,001 × 64 cell elements are read at most, empty or not.
  const std::string emptyCells = "<c/>";
  auto emptyRows = [&](std::size_t cells, std::size_t perRow = 64) {
    std::string rows;
    for (std::size_t done = 0, r = 1; done < cells; ++r) {
      const std::size_t n = std::min<std::size_t>(perRow, cells - done);
      std::string row = repeat(emptyCells, n);
      // Wide rows name their cells, or they would compress beyond any real workbook.
      if (perRow > 64) {
        row.clear();
        for (std::size_t col = 1; col <= n; ++col) row += "<c r=\"" + letters(col) + std::to_string(r) + "\"/>";
      }
      rows += "<row r=\"" + std::to_string(r) + "\">" + row + "</row>";
      done += n;
    }
    return makeSheetWorkbook("S", "<sheetData>" + rows + "</sheetData>");
  };
  auto merges = [](std::size_t n, std::size_t perRow = 32) {
    std::string m;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t row = 2 + i / perRow, col = 1 + 2 * (i % perRow);
      m += "<mergeCell ref=\"" + letters(col) + std::to_string(row) + ":" + letters(col + 1) +
           std::to_string(row) + "\"/>";
    }
    return makeSheetWorkbook("S", "<sheetData/><mergeCells>" + m + "</mergeCells>");
  };
  auto formats = [](std::size_t n) {
    return makeSheetWorkbook("S", "<sheetData/>", std::nullopt, "<cellXfs>" + repeat("<xf numFmtId=\"0\"/>", n) + "</cellXfs>");
  };
  // A limit met says what it means of the sheet: longer than the rows kept,
  // or more in them than 64 columns hold.
  const Case cases[] = {
      {"2,560,256 empty cells", emptyRows(2'560'256), ReadFault::None},
      {"2,560,257 empty cells, 64 a row", emptyRows(2'560'257), ReadFault::Limit, SheetExcess::Rows},
      {"2,560,257 empty cells in 10,001 rows", emptyRows(2'560'257, 257), ReadFault::Limit, SheetExcess::Columns},
      {"320,032 merged ranges (32 in each of 10,001 rows)", merges(320'032), ReadFault::None},
      {"320,033 merged ranges, the last in row 10,003", merges(320'033), ReadFault::Limit, SheetExcess::Rows},
      {"320,033 merged ranges in 10,001 rows", merges(320'033, 33), ReadFault::Limit, SheetExcess::Columns},
      {"65,536 cell formats", formats(65'536), ReadFault::None},
      {"65,537 cell formats", formats(65'537), ReadFault::Limit},
  };
  for (const Case& c : cases) {
    Workbook wb;
    ReadFailure f = loadWorkbook(bytesOf(c.package), wb);
    EXPECT_EQ(f.fault, c.fault) << c.label << ": " << f.what;
    EXPECT_EQ(wb.excess(), c.excess) << c.label << ": " << f.what;
  }
}

// Kept text is bounded by the file's size: 4 code units per byte plus 8 Mi.
// Shared items that no read cell uses are not kept, so cost nothing of it.
TEST(WorkbookLimitsOfAnInventory, KeptTextIsBoundedByTheFileSize) {
  // 300 distinct items of 32,000 units, all alike but the first: tiny when compressed.
  std::string items, cells;
  for (int i = 0; i < 300; ++i) {
    items += "<si><t>" + std::to_string(i) + std::string(32000, 'x') + "</t></si>";
    cells += "<c t=\"s\"><v>" + std::to_string(i) + "</v></c>";
  }
  const std::string pkg = makeSheetWorkbook("S", sheetWithCell(cells), items);
  ASSERT_LT(pkg.size(), 200'000u);  // 4 × 200,000 + 8 Mi < 300 × 32,000 units
  // What compresses this well is no real workbook either.
  WorkbookLimits compressible;
  compressible.zip.maxRatio = 2000;
  Workbook wb;
  const ReadFailure all = loadWorkbook(bytesOf(pkg), wb, compressible);
  EXPECT_EQ(all.fault, ReadFault::Limit);
  EXPECT_STREQ(all.what, "texts larger than the total limit");
  const std::string oneUsed = makeSheetWorkbook("S", sheetWithCell(R"(<c r="A1" t="s"><v>299</v></c>)"), items);
  ReadFailure used = loadWorkbook(bytesOf(oneUsed), wb, compressible);
  ASSERT_FALSE(used) << used.what;
  EXPECT_EQ(wb.worksheets()[0].cell(1, 1).text.size(), 32003u);
  WorkbookLimits roomy = compressible;
  roomy.maxTextUnits = 300 * 32004;
  ReadFailure f = loadWorkbook(bytesOf(pkg), wb, roomy);
  EXPECT_FALSE(f) << f.what;
}

// ---- formats --------------------------------------------------------------

TEST(WorkbookFormats, DateFormatsAndBuiltInIds) {
  struct Case {
    const char* format;
    bool date;
  };
  for (const Case& c : std::vector<Case>{{"yyyy-mm-dd", true},
                                         {"General", false},
                                         {"0.00", false},
                                         {"0 \"days\"", false},
                                         {"[Red]0", false},
                                         {"[h]", false},
                                         {"[h]:mm", true},
                                         {"0.0E+00", false},
                                         {"\"Mon\"", false},
                                         {"MMM", true},
                                         {"0\\b", true},
                                         {"[$-409]#,##0", false},
                                         {"@", false}})
    EXPECT_EQ(isDateFormat(c.format), c.date) << c.format;
  std::vector<std::uint32_t> dates;
  for (std::uint32_t id = 0; id < 200; ++id) {
    const char* f = builtinNumberFormat(id);
    EXPECT_EQ(f != nullptr, (id >= 1 && id <= 4) || (id >= 9 && id <= 22) || (id >= 37 && id <= 40) ||
                                (id >= 45 && id <= 49))
        << id;
    if (f && isDateFormat(f)) dates.push_back(id);
  }
  EXPECT_EQ(dates, (std::vector<std::uint32_t>{14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47}));
}

TEST(WorkbookFormats, NumbersReadLikeParseFloat) {
  struct Case {
    const char* in;
    double out;
  };
  for (const Case& c : std::vector<Case>{{"1", 1}, {" 2.5", 2.5}, {"-3e2", -300}, {"4e", 4}, {".5", 0.5},
                                         {"7abc", 7}, {"+8", 8}, {"-Infinity", -INFINITY}, {"0x10", 0}})
    EXPECT_EQ(parseDecimalPrefix(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isnan(parseDecimalPrefix("abc")));
  EXPECT_TRUE(std::isnan(parseDecimalPrefix("")));
}

}  // namespace
}  // namespace qv
