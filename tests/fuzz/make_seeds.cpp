// Writes the fuzzer's seed corpus into the folder given: a small workbook
// package stored and deflated (with data descriptors and ZIP64 records too),
// and XML documents with every construct the reader knows.
#include <fstream>
#include <string>
#include <vector>

#include "tests/native/zip_fixture.h"

using qv::testing::FixtureEntry;
using qv::testing::makeZip;

namespace {

const char* const kWorkbookParts[][2] = {
    {"[Content_Types].xml",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Types "
     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
     "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
     "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
    {"_rels/.rels",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
     "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
     "Target=\"xl/workbook.xml\"/></Relationships>"},
    {"xl/workbook.xml",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook "
     "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
     "name=\"\xE8\xAE\xBE\xE5\xA4\x87\xE5\x88\x97\xE8\xA1\xA8\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
    {"xl/_rels/workbook.xml.rels",
     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
     "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
     "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
    {"xl/sharedStrings.xml",
     "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"3\" uniqueCount=\"3\">"
     "<si><t>\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8</t></si><si><r><rPr><b/></rPr><t xml:space=\"preserve\">A "
     "&amp; </t></r><r><t>B_x000D_</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></si><si><t><![CDATA[<raw>]]>"
     "&#x1F600;</t></si></sst>"},
    {"xl/worksheets/sheet1.xml",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<x:worksheet "
     "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
     "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac\">"
     "<x:sheetData><x:row r=\"1\" spans=\"1:3\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" "
     "t=\"inlineStr\"><x:is><x:t>Rack</x:t></x:is></x:c><x:c r=\"C1\"><x:f>1+2</x:f><x:v>3</x:v></x:c>"
     "</x:row><x:row r=\"2\" ht=\"20\" customHeight=\"1\"/></x:sheetData><x:mergeCells count=\"1\">"
     "<x:mergeCell ref=\"A2:B3\"/></x:mergeCells><!-- end --></x:worksheet>"},
};

// An inventory the import accepts: header, shared strings with escapes and
// rich runs, a date style, a merged rack cell and a hyperlink.
const char* const kInventoryParts[][2] = {
    {"_rels/.rels",
     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
     "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
     "Target=\"xl/workbook.xml\"/></Relationships>"},
    {"xl/workbook.xml",
     "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
     "name=\"Equipment List\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
    {"xl/_rels/workbook.xml.rels",
     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
     "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"http://"
     "schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
     "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
     "styles\" Target=\"styles.xml\"/></Relationships>"},
    {"xl/sharedStrings.xml",
     "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Type</t></si>"
     "<si><t>Name</t></si><si><t>Rack</t></si><si><t>Start U</t></si><si><t>End U</t></si>"
     "<si><r><t>ser</t></r><r><rPr><b/></rPr><t>ver_x0041_</t></r></si><si><t>A_xD83D__xDE00_01</t></si></sst>"},
    {"xl/styles.xml",
     "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"1\">"
     "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts><cellXfs count=\"3\"><xf numFmtId=\"0\"/>"
     "<xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>"},
    {"xl/worksheets/sheet1.xml",
     "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData>"
     "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\">"
     "<v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c></row>"
     "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>5</v></c><c r=\"B2\" t=\"inlineStr\"><is><r><t>we</t></r><r><t>b</t>"
     "</r></is></c><c r=\"C2\" t=\"s\"><v>6</v></c><c r=\"D2\"><v>1</v></c><c r=\"E2\"><f>D2+1</f><v>2</v></c>"
     "<c r=\"F2\" s=\"1\"><v>45000</v></c></row><row r=\"3\"><c r=\"A3\" t=\"str\"><v>switch</v></c>"
     "<c r=\"B3\" t=\"str\"><v>sw</v></c><c r=\"D3\"><v>3</v></c><c r=\"E3\" t=\"e\"><v>#N/A</v></c></row>"
     "<row r=\"4\" s=\"2\" customFormat=\"1\"/></sheetData><mergeCells count=\"1\"><mergeCell ref=\"C2:C3\"/>"
     "</mergeCells><hyperlinks><hyperlink ref=\"B3\" r:id=\"rId9\"/></hyperlinks></worksheet>"},
};

const char* const kDocuments[] = {
    "<a/>",
    "\xEF\xBB\xBF<?xml version='1.0'?><a b=\"1\" c='&lt;&#65;&#x42;'>t<![CDATA[c]]><!--m--><?p q?>&amp;</a>",
    "<root>\r\n  <x:e x:a=\"1\t2\r\n3\">\xE4\xB8\xAD&quot;]]</x:e>\n</root>\n<!-- after -->",
    "<a><b><c><d><e><f/></e></d></c></b></a>",
    "<a>&#0; &#xD800; &bogus; ]]></a>",
    "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
};

void write(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::ofstream(folder + "/" + name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  std::vector<FixtureEntry> deflated, stored, described;
  for (const auto& part : kWorkbookParts) {
    deflated.push_back({.name = part[0], .data = part[1]});
    stored.push_back({.name = part[0], .data = part[1], .deflate = false});
    described.push_back({.name = part[0], .data = part[1], .descriptor = true});
  }
  write(folder, "workbook-deflated.zip", makeZip(deflated));
  write(folder, "workbook-stored.zip", makeZip(stored));
  write(folder, "workbook-descriptors.zip", makeZip(described, {.comment = "seed"}));
  write(folder, "workbook-zip64.zip", makeZip(deflated, {.zip64 = true}));
  std::vector<FixtureEntry> inventory;
  for (const auto& part : kInventoryParts) inventory.push_back({.name = part[0], .data = part[1]});
  write(folder, "inventory-deflated.zip", makeZip(inventory));
  for (auto& e : inventory) e.deflate = false;
  write(folder, "inventory-stored.zip", makeZip(inventory));
  write(folder, "one-stored.zip", makeZip({{.name = "a.xml", .data = kDocuments[1], .deflate = false}}));
  int n = 0;
  for (const char* doc : kDocuments) write(folder, "doc" + std::to_string(n++) + ".xml", doc);
  return 0;
}
