// Workbook packages made by code for the reader's tests: the parts a
// spreadsheet program writes, with the sheet XML given by each test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "tests/native/zip_fixture.h"

namespace qv::testing {

struct SheetPart {
  std::string name;
  std::string sheetData;  // the worksheet's content inside <worksheet>, e.g. "<sheetData>…</sheetData>"
  std::string state;      // "", "hidden", "veryHidden"
  std::string kind = "worksheet";  // or "chartsheet"
  bool hasPart = true;
};

struct WorkbookParts {
  std::vector<SheetPart> sheets;
  std::optional<std::string> sharedStrings;  // the <si> items
  std::optional<std::string> styles;         // content inside <styleSheet>
  // Applied to every part's bytes (to write them in another encoding, say).
  std::function<std::string(const std::string&)> encode;
};

inline const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char* kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

inline FixtureEntry part(std::string name, std::string data) {
  FixtureEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  return e;
}

inline std::string worksheetXml(const std::string& content) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") + kMainNs +
         "\" xmlns:r=\"" + kRelNs + "\">" + content + "</worksheet>";
}

inline std::string makeWorkbook(const WorkbookParts& parts) {
  std::vector<FixtureEntry> entries;
  entries.push_back(part("[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"));
  entries.push_back(part("_rels/.rels", std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"http://"
                                                "schemas.openxmlformats.org/package/2006/relationships\">"
                                                "<Relationship Id=\"rId1\" Type=\"") +
                                        kRelTypes + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
  std::string sheets, rels;
  int n = 0;
  for (const SheetPart& s : parts.sheets) {
    ++n;
    const std::string id = "rId" + std::to_string(n);
    sheets += "<sheet name=\"" + s.name + "\" sheetId=\"" + std::to_string(n) + "\"" +
              (s.state.empty() ? "" : " state=\"" + s.state + "\"") + " r:id=\"" + id + "\"/>";
    const std::string folder = s.kind == "chartsheet" ? "chartsheets" : "worksheets";
    const std::string file = folder + "/sheet" + std::to_string(n) + ".xml";
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelTypes + s.kind + "\" Target=\"" + file + "\"/>";
    if (s.hasPart) {
      entries.push_back(part("xl/" + file, s.kind == "chartsheet"
                                           ? std::string("<chartsheet xmlns=\"") + kMainNs + "\"/>"
                                           : worksheetXml(s.sheetData)));
    }
  }
  if (parts.sharedStrings) {
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRelTypes +
            "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    entries.push_back(part("xl/sharedStrings.xml", std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMainNs +
                                                   "\">" + *parts.sharedStrings + "</sst>"));
  }
  if (parts.styles) {
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRelTypes + "styles\" Target=\"styles.xml\"/>";
    entries.push_back(part("xl/styles.xml",
                       std::string("<?xml version=\"1.0\"?><styleSheet xmlns=\"") + kMainNs + "\">" + *parts.styles +
                           "</styleSheet>"));
  }
  entries.push_back(part("xl/workbook.xml", std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMainNs +
                                            "\" xmlns:r=\"" + kRelNs + "\"><sheets>" + sheets +
                                            "</sheets></workbook>"));
  entries.push_back(part("xl/_rels/workbook.xml.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\">" +
                         rels + "</Relationships>"));
  if (parts.encode)
    for (FixtureEntry& e : entries) e.data = parts.encode(e.data);
  return makeZip(entries);
}

// An XML part in UTF-16, its declaration (added where it has none) naming
// UTF-16; a byte-order mark first when `mark`.
inline std::string utf16Part(const std::string& xml, bool bigEndian, bool mark) {
  std::string body = xml;
  if (body.starts_with("<?xml")) body.erase(0, body.find("?>") + 2);
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char16_t u : fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>" + body)) {
    const char hi = char(u >> 8), lo = char(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// One worksheet named as given, with the given content.
inline std::string makeSheetWorkbook(const std::string& name, const std::string& content,
                                     std::optional<std::string> sharedStrings = std::nullopt,
                                     std::optional<std::string> styles = std::nullopt) {
  return makeWorkbook(WorkbookParts{{SheetPart{name, content, ""}}, std::move(sharedStrings), std::move(styles), {}});
}

inline std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace qv::testing
