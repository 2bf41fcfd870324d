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
  write(folder, "one-stored.zip", makeZip({{.name = "a.xml", .data = kDocuments[1], .deflate = false}}));
  int n = 0;
  for (const char* doc : kDocuments) write(folder, "doc" + std::to_string(n++) + ".xml", doc);
  return 0;
}
