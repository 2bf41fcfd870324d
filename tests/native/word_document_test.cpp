// Word document: the package, the section structure for one and for several
// racks, the page paragraphs, and texts XML cannot hold.
#include "render/word_document.h"

#include <gtest/gtest.h>

#include "foundation/number_text.h"
#include "inventory/inventory_json.h"
#include "routines/routines.h"
#include "word_test_support.h"

namespace {

using qv::Json;
using qv::Text;
using qv::test::parseXml;
using qv::test::XmlNode;

qv::InventoryData inventory(int racks) {
  qv::InventoryData data;
  for (int r = 0; r < racks; ++r) {
    qv::RackRecord rack{u"R" + qv::numberToText(r + 1), {}};
    for (auto [type, start, end] : {std::tuple{u"服务器", 41, 42}, {u"网络设备", 38, 38}}) {
      qv::DeviceRecord d;
      d.type = type;
      d.name = u"dev";
      d.rack = rack.name;
      d.start = start;
      d.end = end;
      rack.devices.push_back(data.devices.size());
      data.devices.push_back(d);
    }
    data.racks.push_back(rack);
  }
  data.types = {u"服务器", u"网络设备"};
  return data;
}

Json settings(const char16_t* language = u"zh-CN") {
  Json s = Json::object();
  s.set(u"maxU", Json(42));
  s.set(u"perRow", Json(5));
  s.set(u"language", Json(language));
  return s;
}

constexpr std::int64_t kMoment = 1718093350042;  // 2024-06-11T08:09:10.042Z

struct Document {
  qv::test::Package package;
  std::unique_ptr<XmlNode> root;
  const XmlNode* body = nullptr;
};

Document generate(const qv::InventoryData& data, const Json& s) {
  Document d;
  d.package = qv::test::unzip(qv::generateWordDocument(data, s, kMoment));
  d.root = parseXml(d.package.parts["word/document.xml"]);
  if (d.root) d.body = d.root->child("w:body");
  return d;
}

// The body's children as "p" (a page paragraph), "tbl", "p+sect" (a
// section-end paragraph) and "sect" (the closing section properties).
std::string bodyShape(const XmlNode& body) {
  std::string out;
  for (const auto& c : body.children) {
    std::string kind = c->name == "w:tbl"                                          ? "tbl"
                       : c->name == "w:sectPr"                                     ? "sect"
                       : c->child("w:pPr") && c->child("w:pPr")->child("w:sectPr") ? "p+sect"
                                                                                   : "p";
    out += (out.empty() ? "" : " ") + kind;
  }
  return out;
}

std::vector<const XmlNode*> sections(const XmlNode& body) {
  std::vector<const XmlNode*> out;
  for (const auto& c : body.children) {
    if (c->name == "w:sectPr")
      out.push_back(c.get());
    else if (c->child("w:pPr") && c->child("w:pPr")->child("w:sectPr"))
      out.push_back(c->child("w:pPr")->child("w:sectPr"));
  }
  return out;
}

TEST(WordDocument, SectionStructure) {
  struct Case {
    int racks;
    bool statsField;  // false: showRackStats absent
    Json stats;
    std::string shape;
  };
  const Case cases[] = {
      {1, false, Json(nullptr), "p p tbl p sect"},
      {1, true, Json(false), "p tbl p sect"},
      {3, true, Json(true), "p p tbl p p+sect p p tbl p p+sect p p tbl p sect"},
      {2, true, Json(false), "p tbl p p+sect p tbl p sect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.racks) + " racks");
    Json s = settings();
    if (c.statsField) s.set(u"showRackStats", c.stats);
    Document d = generate(inventory(c.racks), s);
    ASSERT_TRUE(d.body);
    EXPECT_EQ(bodyShape(*d.body), c.shape);
    auto sects = sections(*d.body);
    ASSERT_EQ(sects.size(), std::size_t(c.racks));
    for (int k = 0; k < c.racks; ++k) {
      EXPECT_EQ(sects[k]->childNames(), std::string(k ? "w:type " : "") + "w:pgSz w:pgMar w:pgNumType w:docGrid");
      if (k) EXPECT_EQ(sects[k]->child("w:type")->attrOr("w:val"), "nextPage");
      const XmlNode* size = sects[k]->child("w:pgSz");
      EXPECT_EQ(size->attrOr("w:w") + " " + size->attrOr("w:h") + " " + size->attrOr("w:orient"),
                "11906 16838 portrait");
      const XmlNode* m = sects[k]->child("w:pgMar");
      EXPECT_EQ(m->attrOr("w:top") + " " + m->attrOr("w:right") + " " + m->attrOr("w:bottom") + " " +
                    m->attrOr("w:left") + " " + m->attrOr("w:header") + " " + m->attrOr("w:footer") + " " +
                    m->attrOr("w:gutter"),
                "500 900 500 900 708 708 0");
      EXPECT_EQ(sects[k]->child("w:docGrid")->attrOr("w:linePitch"), "360");
    }
    // A section-end paragraph holds nothing but the section.
    for (const auto& p : d.body->children)
      if (p->name == "w:p" && p->child("w:pPr") && p->child("w:pPr")->child("w:sectPr")) {
        EXPECT_EQ(p->childNames(), "w:pPr");
        EXPECT_EQ(p->child("w:pPr")->childNames(), "w:sectPr");
      }
    EXPECT_EQ(d.body->children.back()->name, "w:sectPr");
  }
}

TEST(WordDocument, PageParagraphs) {
  struct Case {
    const char16_t* language;
    std::string title, stats;
  };
  const Case cases[] = {
      {u"zh-CN", "机房机柜图", "R1  ·  2 台设备 · 42U"},
      {u"zh-TW", "機房機櫃圖", "R1  ·  2 台設備 · 42U"},
      {u"en", "Data Center Rack Diagram", "R1  ·  2 devices · 42U"},
      {u"fr", "机房机柜图", "R1  ·  2 台设备 · 42U"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qv::toUtf8(c.language));
    Document d = generate(inventory(1), settings(c.language));
    ASSERT_TRUE(d.body);
    auto paragraphs = d.body->all("w:p");
    ASSERT_EQ(paragraphs.size(), 3u);
    const XmlNode& title = *paragraphs[0];
    EXPECT_EQ(title.texts(), c.title);
    EXPECT_EQ(title.child("w:pPr")->child("w:spacing")->attrs.size(), 1u);
    EXPECT_EQ(title.child("w:pPr")->child("w:spacing")->attrOr("w:after"), "70");
    EXPECT_EQ(title.child("w:pPr")->child("w:jc"), nullptr);
    EXPECT_EQ(title.child("w:r")->child("w:rPr")->childNames(), "w:rFonts w:b w:bCs w:color w:sz w:szCs");
    EXPECT_EQ(title.child("w:r")->child("w:rPr")->child("w:sz")->attrOr("w:val"), "28");
    EXPECT_EQ(title.child("w:r")->child("w:rPr")->child("w:color")->attrOr("w:val"), "000000");

    const XmlNode& stats = *paragraphs[1];
    EXPECT_EQ(stats.texts(), c.stats);
    ASSERT_EQ(stats.all("w:r").size(), 1u);
    EXPECT_EQ(stats.child("w:pPr")->child("w:spacing")->attrOr("w:after"), "100");
    EXPECT_EQ(stats.child("w:r")->child("w:rPr")->childNames(), "w:rFonts w:color w:sz w:szCs");  // no bold at all
    EXPECT_EQ(stats.child("w:r")->child("w:rPr")->child("w:sz")->attrOr("w:val"), "18");

    const XmlNode& legend = *paragraphs[2];
    EXPECT_EQ(legend.child("w:pPr")->child("w:spacing")->attrs.size(), 1u);
    EXPECT_EQ(legend.child("w:pPr")->child("w:spacing")->attrOr("w:before"), "120");
    EXPECT_EQ(legend.all("w:r").size(), 2u);
  }
}

TEST(WordDocument, LegendEntries) {
  qv::InventoryData data = inventory(1);
  // Top of the rack first; exact texts: 服务器 and Server are two entries, a repeat is not.
  for (auto [type, u] : {std::pair{u"Server", 30}, {u"UPS", 20}, {u"服务器", 10}, {u"ups", 5}}) {
    qv::DeviceRecord d;
    d.type = type;
    d.name = u"x";
    d.start = d.end = u;
    data.racks[0].devices.push_back(data.devices.size());
    data.devices.push_back(d);
  }
  Json s = settings(u"en");
  Json colors = Json::object();
  colors.set(u"UPS", Json(u"#aa3377"));
  s.set(u"colors", colors);
  Document d = generate(data, s);
  ASSERT_TRUE(d.body);
  const XmlNode& legend = *d.body->all("w:p").back();
  std::vector<std::string> runs;
  for (const XmlNode* r : legend.all("w:r"))
    runs.push_back(r->texts() + "|" + r->child("w:rPr")->child("w:color")->attrOr("w:val") + "|" +
                   r->child("w:rPr")->child("w:sz")->attrOr("w:val") + "|" +
                   (r->child("w:rPr")->child("w:b") ? "b" : ""));
  const std::vector<std::string> expected = {
      "■ Server    |4F75DB|16|", "■ Network Equipment    |16A6A2|16|",
      "■ Server    |4F75DB|16|", "■ UPS    |AA3377|16|",
      "■ ups    |429E91|16|",
  };
  EXPECT_EQ(runs, expected);
}

TEST(WordDocument, OneDeviceStillSaysDevices) {
  qv::InventoryData data = inventory(1);
  data.racks[0].devices.resize(1);
  Document d = generate(data, settings(u"en"));
  ASSERT_TRUE(d.body);
  EXPECT_EQ(d.body->all("w:p")[1]->texts(), "R1  ·  1 devices · 42U");
}

// Word has no escape for what XML cannot hold: control characters are
// dropped, and a surrogate without its pair (lone high, lone low, a reversed
// pair) becomes U+FFFD, as a page shows it; a pair stays. Every part stays
// well-formed.
TEST(WordDocument, TextsXmlCannotHold) {
  qv::InventoryData data = inventory(1);
  data.racks[0].name =
      u"A\u0001B"
      u"\xD800"
      u"C\uFFFE\n";
  data.devices[0].name = u"db\u000101\u007F";
  data.devices[1].type = u"T\u0002";
  data.devices[1].name = u"x\xDC00\xD800y\U0001F600";
  data.devices[1].model = u"_x0041_\xD83D";
  Document d = generate(data, settings(u"en"));
  ASSERT_TRUE(d.root) << "document.xml must stay well-formed";
  for (const auto& [name, xml] : d.package.parts)
    if (name.ends_with(".xml") || name.ends_with(".rels")) EXPECT_TRUE(parseXml(xml)) << name;
  auto paragraphs = d.body->all("w:p");
  EXPECT_EQ(paragraphs[1]->texts(), "AB\uFFFDC\n  ·  2 devices · 42U");
  const auto rows = d.body->child("w:tbl")->all("w:tr");
  EXPECT_EQ(rows[0]->child("w:tc")->texts(), "AB\uFFFDC\n");
  EXPECT_EQ(rows[1]->all("w:tc")[1]->texts(), "db01");
  std::string all;
  for (const auto* row : rows) all += row->texts() + "|";
  EXPECT_NE(all.find("x\uFFFD\uFFFDy\U0001F600"), std::string::npos) << all;
  EXPECT_NE(all.find("_x0041_\uFFFD"), std::string::npos) << all;
  EXPECT_EQ(paragraphs[2]->all("w:r")[1]->texts(), "■ T    ");
}

// Texts and attribute values escape both quotation marks as well as "&",
// "<" and ">"; the texts read back as they were.
TEST(WordDocument, QuotesInTextsAreEscaped) {
  qv::InventoryData data = inventory(1);
  data.racks[0].name = u"Rack \"A\" & 'B' <1>";
  for (std::size_t i : data.racks[0].devices) data.devices[i].rack = data.racks[0].name;
  data.devices[0].name = u"it's \"web\"";
  data.devices[1].type = u"Type 'x'";
  data.types[1] = data.devices[1].type;
  Document d = generate(data, settings(u"en"));
  ASSERT_TRUE(d.root);
  const std::string& xml = d.package.parts["word/document.xml"];
  for (std::size_t at = 0; (at = xml.find("<w:t xml:space=\"preserve\">", at)) != std::string::npos;) {
    at += 26;
    const std::string text = xml.substr(at, xml.find('<', at) - at);
    EXPECT_EQ(text.find_first_of("\"'<>"), std::string::npos) << text;
  }
  EXPECT_NE(xml.find("Rack &quot;A&quot; &amp; &apos;B&apos; &lt;1&gt;"), std::string::npos);
  const auto paragraphs = d.body->all("w:p");
  EXPECT_EQ(paragraphs[1]->texts(), "Rack \"A\" & 'B' <1>  ·  2 devices · 42U");
  const auto rows = d.body->child("w:tbl")->all("w:tr");
  EXPECT_EQ(rows[0]->child("w:tc")->texts(), "Rack \"A\" & 'B' <1>");
  EXPECT_EQ(rows[1]->all("w:tc")[1]->texts(), "it's \"web\"");
  EXPECT_EQ(d.body->all("w:p").back()->all("w:r")[1]->texts(), "■ Type 'x'    ");
}

TEST(WordDocument, Package) {
  Document d = generate(inventory(2), settings(u"en"));
  const std::vector<std::string> names = {"[Content_Types].xml",          "_rels/.rels",       "docProps/core.xml",
                                          "word/_rels/document.xml.rels", "word/document.xml", "word/settings.xml"};
  std::vector<std::string> got;
  for (const auto& [name, method] : d.package.methods) {
    got.push_back(name);
    EXPECT_EQ(method, 8) << name << " is deflated";
  }
  EXPECT_EQ(got, names);
  for (const auto& [name, xml] : d.package.parts) {
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u) << name;
    EXPECT_TRUE(parseXml(xml)) << name;
  }

  auto types = parseXml(d.package.parts["[Content_Types].xml"]);
  std::string overrides;
  for (const XmlNode* o : types->all("Override"))
    overrides += o->attrOr("PartName") + "=" + o->attrOr("ContentType") + "\n";
  EXPECT_EQ(overrides,
            "/word/document.xml=application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\n"
            "/word/settings.xml=application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\n"
            "/docProps/core.xml=application/vnd.openxmlformats-package.core-properties+xml\n");

  auto rels = parseXml(d.package.parts["_rels/.rels"]);
  EXPECT_EQ(rels->all("Relationship")[0]->attrOr("Target"), "word/document.xml");
  auto docRels = parseXml(d.package.parts["word/_rels/document.xml.rels"]);
  EXPECT_EQ(docRels->child("Relationship")->attrOr("Target"), "settings.xml");

  auto core = parseXml(d.package.parts["docProps/core.xml"]);
  EXPECT_EQ(core->childNames(), "dc:title dc:creator cp:lastModifiedBy cp:revision dcterms:created dcterms:modified");
  EXPECT_EQ(core->child("dc:title")->text, "Data Center Rack Diagram");
  EXPECT_EQ(core->child("dc:creator")->text, "Quorvane");
  EXPECT_EQ(core->child("cp:lastModifiedBy")->text, "Un-named");
  EXPECT_EQ(core->child("cp:revision")->text, "1");
  EXPECT_EQ(core->child("dcterms:created")->text, "2024-06-11T08:09:10.042Z");
  EXPECT_EQ(core->child("dcterms:modified")->attrOr("xsi:type"), "dcterms:W3CDTF");
  EXPECT_EQ(core->child("dcterms:modified")->text, "2024-06-11T08:09:10.042Z");

  auto wordSettings = parseXml(d.package.parts["word/settings.xml"]);
  EXPECT_EQ(wordSettings->childNames(), "w:displayBackgroundShape w:evenAndOddHeaders w:compat");
  EXPECT_EQ(wordSettings->child("w:evenAndOddHeaders")->attrOr("w:val"), "false");
  const XmlNode* compat = wordSettings->child("w:compat")->child("w:compatSetting");
  EXPECT_EQ(compat->attrOr("w:name") + "=" + compat->attrOr("w:val"), "compatibilityMode=15");

  // Direct formatting only: no style is referred to anywhere.
  EXPECT_EQ(d.package.parts["word/document.xml"].find("Style"), std::string::npos);
}

TEST(WordDocument, InvalidSettingsBuildNothing) {
  Json s = settings(u"en");
  s.set(u"maxU", Json(0));
  s.set(u"showRackStats", Json(u"false"));
  try {
    qv::generateWordDocument(inventory(1), s);
    ADD_FAILURE() << "expected an InputError";
  } catch (const qv::InputError& e) {
    ASSERT_EQ(e.issues().size(), 2u);
    EXPECT_EQ(e.issues()[0], u"Invalid rack statistics setting.");
    EXPECT_EQ(e.issues()[1], u"Rack capacity must be an integer from 1 to 60.");
  }
  // Through the routine table too, before the inventory's shape is looked at.
  EXPECT_THROW(qv::routines::call(u"generateWordDocument", {Json(u"no inventory"), s}), qv::InputError);
  qv::routines::Result r = qv::routines::call(u"generateWordDocument", {qv::inventoryToJson(inventory(1)), settings()});
  ASSERT_TRUE(r.hasBytes);
  EXPECT_EQ(r.bytes[0], 0x50);
  EXPECT_EQ(r.bytes[1], 0x4B);
}

}  // namespace
