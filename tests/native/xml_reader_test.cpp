#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "ooxml/xml_reader.h"

// Cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qv {
namespace {

// The events of a document fed in pieces of `chunk` bytes, written as
// <name a=v> </name> [text], then "." at the end or "!fault" on failure.
std::string logEvents(std::string_view doc, std::size_t chunk, const XmlLimits& limits = {},
                      std::mt19937* random = nullptr) {
  XmlReader r(limits);
  std::size_t fed = 0;
  std::string log;
  for (;;) {
    switch (r.next()) {
      case XmlEvent::NeedInput:
        if (fed < doc.size()) {
          std::size_t n = random ? 1 + (*random)() % chunk : chunk;
          n = std::min(n, doc.size() - fed);
          r.feed(doc.substr(fed, n));
          fed += n;
        } else {
          r.finishInput();
        }
        break;
      case XmlEvent::StartElement:
        log += "<";
        log += r.name();
        for (const XmlAttribute& a : r.attributes()) {
          log += " ";
          log += a.name;
          log += "=";
          log += a.value;
        }
        log += ">";
        break;
      case XmlEvent::EndElement:
        EXPECT_TRUE(r.attributes().empty());
        log += "</";
        log += r.name();
        log += ">";
        break;
      case XmlEvent::Text:
        EXPECT_FALSE(r.text().empty());
        EXPECT_TRUE(r.attributes().empty());
        log += "[";
        log += r.text();
        log += "]";
        break;
      case XmlEvent::EndDocument:
        EXPECT_EQ(r.next(), XmlEvent::EndDocument);
        return log + ".";
      case XmlEvent::Failed:
        EXPECT_EQ(r.next(), XmlEvent::Failed);
        return log + "!" + faultName(r.failure().fault);
    }
  }
}

// Whole, byte by byte, in small odd pieces and in random pieces: one result.
std::string logEveryWay(std::string_view doc, const XmlLimits& limits = {}) {
  const std::string whole = logEvents(doc, doc.size() + 1, limits);
  for (std::size_t chunk : {1, 2, 3, 7, 64}) EXPECT_EQ(logEvents(doc, chunk, limits), whole) << "chunk " << chunk;
  std::mt19937 random(42);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(logEvents(doc, 16, limits, &random), whole) << "random pieces";
  return whole;
}

struct Case {
  std::string doc;
  std::string expected;
};

std::vector<Case> wellFormedCases() {
  return {
      {"<a/>", "<a></a>."},
      {"<a></a>", "<a></a>."},
      {"\xEF\xBB\xBF<a/>", "<a></a>."},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<a>x</a>", "<a>[x]</a>."},
      {"<?xml version='1.0'?><a/>", "<a></a>."},
      {"<?xml version=\"1.1\" encoding=\"utf-8\" ?><a/>", "<a></a>."},
      {"<a>&lt;&gt;&amp;&apos;&quot;</a>", "<a>[<>&'\"]</a>."},
      {"<a>&#65;&#x42;&#x1F600;&#0000067;&#xe9;</a>", "<a>[AB\xF0\x9F\x98\x80" "C\xC3\xA9]</a>."},
      {"<a>x<![CDATA[<b>&amp;]]]]>y</a>", "<a>[x<b>&amp;]]y]</a>."},
      {"<a>x<!-- c -->y<?pi data?>z</a>", "<a>[xyz]</a>."},
      {"<a>x<?pi?>y</a>", "<a>[xy]</a>."},
      {"<a><!-- only a comment --></a>", "<a></a>."},
      {"<a><![CDATA[]]></a>", "<a></a>."},
      {"<a x='1' y=\"2 &amp; 3\" z=\"&#x9;t&#10;&#13;\"/>", "<a x=1 y=2 & 3 z=\tt\n\r></a>."},
      {"<a x=\"1\t2\n3\r\n4\r5\"/>", "<a x=1 2 3 4 5></a>."},
      {"<a x='\"' y=\"'\" z=\">\"/>", "<a x=\" y=' z=>></a>."},
      {"<a>1\r\n2\r3\n4</a>", "<a>[1\n2\n3\n4]</a>."},
      {"<a>1\r\n<![CDATA[2\r3\r\n]]></a>", "<a>[1\n2\n3\n]</a>."},
      {"<a>\n <b>t</b>\n</a>", "<a>[\n ]<b>[t]</b>[\n]</a>."},
      {"<x:worksheet xmlns:x=\"u\" xmlns:r=\"v\"><x:row r:id=\"a\"/></x:worksheet>",
       "<x:worksheet xmlns:x=u xmlns:r=v><x:row r:id=a></x:row></x:worksheet>."},
      {"<!-- c --><?p?>\n<a/><!-- d -->\n<?q x?> ", "<a></a>."},
      {"<\xE5\x90\x8D x\xC2\xB7-.9=\"\xE5\x80\xBC\">\xE4\xB8\xAD\xE6\x96\x87</\xE5\x90\x8D>",
       "<\xE5\x90\x8D x\xC2\xB7-.9=\xE5\x80\xBC>[\xE4\xB8\xAD\xE6\x96\x87]</\xE5\x90\x8D>."},
      {"<a>]]</a>", "<a>[]]]</a>."},
      {"<a>]>]></a>", "<a>[]>]>]</a>."},
      {"<a\n x = \"1\" ></a >", "<a x=1></a>."},
      {"<a>\xC2\x85\xEF\xBF\xBD\xF4\x8F\xBF\xBF</a>", "<a>[\xC2\x85\xEF\xBF\xBD\xF4\x8F\xBF\xBF]</a>."},
      {"<a>\xC3\xA9\xE4\xB8\xAD\xEE\x80\x80\xE1\x80\x80\xEC\xBF\xBF\xDF\xBFz\xE0\xA0\x80</a>",
       "<a>[\xC3\xA9\xE4\xB8\xAD\xEE\x80\x80\xE1\x80\x80\xEC\xBF\xBF\xDF\xBFz\xE0\xA0\x80]</a>."},
      {"<?xml-stylesheet href=\"a\"?><a/>", "<a></a>."},
      {"<a><b/><c>1</c><b/></a>", "<a><b></b><c>[1]</c><b></b></a>."},
      {"<_:a-b.c/>", "<_:a-b.c></_:a-b.c>."},
      {std::string("\xFF\xFE<\0a\0/\0>\0", 10), "<a></a>."},
      {std::string("\xFE\xFF\0<\0a\0/\0>", 10), "<a></a>."},
  };
}

TEST(XmlReader, WellFormedDocumentsGiveTheirEvents) {
  for (const Case& c : wellFormedCases()) EXPECT_EQ(logEveryWay(c.doc), c.expected) << c.doc;
}

std::vector<std::string> malformedDocs() {
  return {
      "", "   ", "\xEF\xBB\xBF", "<a>", "<a><b></b>", "<a></b>", "<a><b></a></b>", "</a>", "<a/><b/>",
      "<a/>text", "text<a/>", "<a/>&amp;", "<1a/>", "<-a/>", "< a/>", "<a/ >", "<a></ a>", "<a></a b>",
      "<a x=\"1\" / >", "<a 1x=\"1\"/>", "<a x=\"1\" x=\"2\"/>", "<a x=1/>", "<a x=\"1\"y=\"2\"/>",
      "<a x/>", "<a x=\"<\"/>", "<a x=\"1/>", "<a x=\"&foo;\"/>", "<a>&foo;</a>", "<a>&amp</a>",
      "<a>a & b</a>", "<a>&#;</a>", "<a>&#x;</a>", "<a>&#x110000;</a>", "<a>&#99999999999;</a>", "<a>&#0;</a>",
      "<a>&#xD800;</a>", "<a>&#xFFFE;</a>", "<a>&#1;</a>", "<a>&#65</a>", "<a>&#X41;</a>", "<a>&#x4G;</a>",
      "<!DOCTYPE a><a/>", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "<a><!DOCTYPE a></a>",
      "<a><!ENTITY x \"y\"></a>", "<!ELEMENT a ANY><a/>", "<a>\xFF</a>", "<a>\xC0\x80</a>", "<a>\xC1\xBF</a>",
      "<a>\xE0\x80\xAF</a>", "<a>\xED\xA0\x80</a>", "<a>\xF4\x90\x80\x80</a>", "<a>\xF5\x80\x80\x80</a>",
      "<a>\xE4\xB8</a>", "<a>\x80</a>", "<a x=\"\x80\"/>", "<a\xFF/>", "<a>\x01</a>", "<a>\x00</a>",
      std::string("<a>\0</a>", 8), "<a>\x1B</a>", "<a>\xEF\xBF\xBE</a>", "<a>\xEF\xBF\xBF</a>", "<a x=\"\x1F\"/>",
      // Bad sequences right after runs of well-formed two- and three-byte characters.
      "<a>\xE4\xB8\xAD\xE4\xB8</a>", "<a>\xC3\xA9\xE4\xB8x</a>", "<a>\xE4\xB8\xAD\xED\xA0\x80</a>",
      "<a>\xE4\xB8\xAD\xEF\xBF\xBE</a>", "<a>\xC3\xA9\xC0\x80</a>", "<a>\xE4\xB8\xAD\x80</a>",
      "<a>\xC3\xA9\xE0\x80\xAF</a>", "<a>\xE4\xB8\xAD\xC3</a>",
      "<a>]]></a>", "<a><!-- a -- b --></a>", "<a><!-- a ---></a>", "<a><!-- x</a>", "<!-- \x01 --><a/>",
      "<a><?xml version=\"1.0\"?></a>", "<a/><?xml version=\"1.0\"?>", "<a><?></a>", "<a><?pi\x01?></a>",
      "<a><?pi?x</a>", "<a><?pi?x?></a>", " <?xml version=\"1.0\"?><a/>", "<?xml?><a/>", "<?xml version=\"2.0\"?><a/>",
      "<?xml encoding=\"UTF-8\"?><a/>", "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
      "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><a/>", "<?xml version=\"1.0\"><a/>",
      "<![CDATA[x]]><a/>", "<a><![CDATA[x</a>", "<a><![CDATX[x]]></a>",
      "<a>\xEF\xBB\xBF<?xml version=\"1.0\"?></a>", "<a b=\"1\" b=\"1\"></a>", "<a:b></a:c>", "<a></a><!--",
      "<a>\r", "<a x=\"\r",
  };
}

TEST(XmlReader, MalformedDocumentsAreRefused) {
  for (const std::string& doc : malformedDocs()) {
    const std::string log = logEveryWay(doc);
    EXPECT_TRUE(log.ends_with("!malformed")) << doc << " gave " << log;
  }
  // An encoding the reader cannot read is refused as such.
  EXPECT_EQ(logEveryWay("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"), "!unsupported");
}

const XmlLimits kSmall{.maxDepth = 3, .maxAttributes = 2, .maxNameBytes = 4, .maxAttributeValueBytes = 4,
                       .maxTagBytes = 24, .maxTextBytes = 8};

std::vector<Case> limitCases() {
  return {
      {"<a><b><c/></b></a>", "<a><b><c></c></b></a>."},
      {"<a><b><c><d/></c></b></a>", "<a><b><c>!limit"},
      {"<a x=\"1\" y=\"2\"/>", "<a x=1 y=2></a>."},
      {"<a x=\"1\" y=\"2\" z=\"3\"/>", "!limit"},
      {"<abcd/>", "<abcd></abcd>."},
      {"<abcde/>", "!limit"},
      {"<a abcde=\"1\"/>", "!limit"},
      {"<a x=\"1234\"/>", "<a x=1234></a>."},
      {"<a x=\"12345\"/>", "!limit"},
      {"<a x=\"&amp;&amp;\"/>", "!limit"},  // raw bytes count
      {"<a w=\"1\"    x=\"2\"     />", "<a w=1 x=2></a>."},  // 24 bytes
      {"<a w=\"1\"    x=\"2\"      />", "!limit"},
      {"<a>12345678</a>", "<a>[12345678]</a>."},
      {"<a>123456789</a>", "<a>!limit"},
      {"<a>12<!---->5678</a>", "<a>!limit"},  // comments count toward their run
      {"<a>1234567812345678</a>", "<a>!limit"},
      {"<a><b>1234</b>12345678</a>", "<a><b>[1234]</b>[12345678]</a>."},
      {"<!--123456789--><a/>", "!limit"},
      // Past its limit a token is too long, whatever else is wrong further on.
      {"<a>1234567890\x01</a>", "<a>!limit"},
      {"<abcdefgh\xFF/>", "!limit"},
      {"<!--123456789\x01--><a/>", "!limit"},
      {"<?xml version='1.0' " + std::string(2000, ' ') + "\x01?><a/>", "!limit"},
      // Raw UTF-8 bytes count: two characters of three bytes are over four.
      {"<a x=\"\xE4\xB8\xAD\xE6\x96\x87\"/>", "!limit"},
  };
}

TEST(XmlReader, EveryLimitIsEnforced) {
  for (const Case& c : limitCases()) EXPECT_EQ(logEveryWay(c.doc, kSmall), c.expected) << c.doc;
}

// The document's characters as UTF-16 bytes, a byte-order mark first when
// `mark`; a declared UTF-8 becomes the UTF-16 it now is, and a UTF-8 mark is
// dropped (in UTF-16 it would be a character before the root).
std::string inUtf16(std::string_view utf8, bool bigEndian, bool mark = true) {
  std::string doc(utf8);
  if (doc.starts_with("\xEF\xBB\xBF")) doc.erase(0, 3);
  for (const char* declared : {"encoding=\"UTF-8\"", "encoding=\"utf-8\""})
    if (std::size_t at = doc.find(declared); at != std::string::npos) doc.replace(at, 16, "encoding=\"UTF-16\"");
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char16_t u : fromUtf8(doc)) {
    const char hi = char(u >> 8), lo = char(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// UTF-8 the reader can turn into UTF-16 without loss.
bool convertible(std::string_view utf8) { return toUtf8(fromUtf8(utf8)) == utf8 && !utf8.starts_with("\xFF"); }

TEST(XmlReader, Utf16ReadsLikeItsUtf8Twin) {
  for (const Case& c : wellFormedCases()) {
    if (!convertible(c.doc)) continue;
    for (bool bigEndian : {false, true}) {
      EXPECT_EQ(logEveryWay(inUtf16(c.doc, bigEndian)), c.expected) << c.doc;
      // Without a mark the declaration tells the encoding.
      if (c.doc.starts_with("<?xml version=\"1.0\" encoding="))
        EXPECT_EQ(logEveryWay(inUtf16(c.doc, bigEndian, false)), c.expected) << c.doc;
    }
  }
  const std::vector<Case> named = {
      {"<?xml version=\"1.0\" encoding=\"utf-16\"?><a/>", "<a></a>."},
      {"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>", "<a></a>."},
  };
  for (const Case& c : named) {
    EXPECT_EQ(logEveryWay(inUtf16(c.doc, false)), c.expected) << c.doc;
    EXPECT_EQ(logEveryWay(inUtf16(c.doc, false, false)), c.expected) << c.doc;
  }
  // The limits count the UTF-8 the characters make, as for the twin.
  for (const Case& c : limitCases())
    if (convertible(c.doc)) EXPECT_EQ(logEveryWay(inUtf16(c.doc, false), kSmall), c.expected) << c.doc;
}

TEST(XmlReader, MalformedUtf16IsRefused) {
  const std::string le = inUtf16("<a>x</a>", false);
  std::vector<std::string> docs = {
      // Surrogates without their pair, in text, in a name, at the end.
      inUtf16("<a>", false) + std::string("\0\xD8", 2) + inUtf16("</a>", false, false),
      inUtf16("<a>", false) + std::string("\0\xDC", 2) + inUtf16("</a>", false, false),
      inUtf16("<a>", false) + std::string("\0\xD8", 2) + inUtf16("x</a>", false, false),
      inUtf16("<a", false) + std::string("\0\xD8", 2) + inUtf16("/>", false, false),
      le + std::string("\0\xD8", 2),
      inUtf16("<a>", true) + std::string("\xDC\0", 2) + inUtf16("</a>", true, false),
      // An odd number of bytes.
      le + "\n",
      le.substr(0, le.size() - 1),
      std::string("\xFF\xFE", 2),
      std::string("\xFF\xFE\0", 3),
      // Another mark after the first is a character before the root.
      "\xFF\xFE\xFF\xFE" + inUtf16("<a/>", false, false),
      // UTF-32 is not read.
      std::string("\xFF\xFE\0\0<\0\0\0/\0\0\0>\0\0\0", 16),
      // The declaration and the bytes disagree, or UTF-16 without a mark says nothing.
      inUtf16("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><a/>", false),
      inUtf16("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>", true),
      inUtf16("<?xml version=\"1.0\"?><a/>", false, false),
      inUtf16("<?xml version=\"1.0\" standalone=\"yes\"?><a/>", true, false),
      inUtf16("<?pi?><a/>", false, false),
      inUtf16("<a/>", false, false),
  };
  // (In single quotes, inUtf16 leaves the declared UTF-8 as it is.)
  for (bool mark : {true, false}) docs.push_back(inUtf16("<?xml version='1.0' encoding='UTF-8'?><a/>", false, mark));
  for (const std::string& doc : malformedDocs())
    if (convertible(doc)) docs.push_back(inUtf16(doc, false)), docs.push_back(inUtf16(doc, true));
  for (const std::string& doc : docs) {
    const std::string log = logEveryWay(doc);
    EXPECT_TRUE(log.ends_with("!malformed")) << ::testing::PrintToString(doc) << " gave " << log;
  }
}

TEST(XmlReader, DeepNestingIsRefusedAtOnce) {
  // A million open elements, produced piece by piece as the reader asks.
  XmlReader r;
  const std::string piece = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "<a>";
    return s;
  }();
  std::size_t fed = 0, starts = 0;
  XmlEvent ev;
  while ((ev = r.next()) != XmlEvent::Failed && ev != XmlEvent::EndDocument) {
    if (ev == XmlEvent::StartElement) ++starts;
    if (ev == XmlEvent::NeedInput) {
      if (fed == 3'000'000) {
        r.finishInput();
      } else {
        r.feed(piece);
        fed += piece.size();
      }
    }
  }
  EXPECT_EQ(ev, XmlEvent::Failed);
  EXPECT_EQ(r.failure().fault, ReadFault::Limit);
  EXPECT_EQ(starts, 256u);
  EXPECT_EQ(r.failure().offset, 256u * 3);
  EXPECT_EQ(fed, piece.size());  // refused within the first piece
}

TEST(XmlReader, AttributesAndLocalNames) {
  XmlReader r;
  r.feed("<x:c r=\"B2\" t=\"s\" x:y=\"&lt;\"/>");
  r.finishInput();
  ASSERT_EQ(r.next(), XmlEvent::StartElement);
  EXPECT_EQ(r.depth(), 1u);
  EXPECT_EQ(localName(r.name()), "c");
  EXPECT_EQ(r.attribute("r"), "B2");
  EXPECT_EQ(r.attribute("t"), "s");
  EXPECT_EQ(r.attribute("x:y"), "<");
  EXPECT_EQ(r.attribute("y"), std::nullopt);
  ASSERT_EQ(r.next(), XmlEvent::EndElement);
  EXPECT_EQ(r.name(), "x:c");
  EXPECT_TRUE(r.attributes().empty());
  EXPECT_EQ(r.depth(), 0u);
  EXPECT_EQ(r.next(), XmlEvent::EndDocument);

  const std::pair<std::string_view, std::string_view> names[] = {
      {"row", "row"}, {"x:row", "row"}, {"mc:AlternateContent", "AlternateContent"}, {"", ""}};
  for (const auto& [qualified, local] : names) EXPECT_EQ(localName(qualified), local);
}

// A document with every construct, large enough to cross many pieces, read
// the same however it is cut.
TEST(XmlReader, PieceBoundariesChangeNothing) {
  std::string doc = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- head -->\n<root xmlns=\"u\">";
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    doc += "<row r=\"" + n + "\" s='&quot;" + n + "&#x4E2D;'>\r\n  <c t=\"s\"><v>" + n +
           "</v></c><t>a&amp;b\xE4\xB8\xAD\xF0\x9F\x98\x80<![CDATA[<x>]]><!--c-->&#13;</t><?pi " + n +
           "?><e/></row>";
  }
  doc += "</root>\n<!-- tail -->\n";
  const std::string whole = logEvents(doc, doc.size());
  ASSERT_TRUE(whole.ends_with(".")) << whole.substr(whole.size() - 100);
  for (std::size_t chunk : {1, 2, 5, 13, 100, 4096}) EXPECT_EQ(logEvents(doc, chunk), whole) << chunk;
  std::mt19937 random(7);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(logEvents(doc, 50, {}, &random), whole);
}

TEST(XmlReader, LongTextAndValuesAcrossPieces) {
  const std::string text(3'000'000, 'x');
  const std::string doc = "<a v=\"" + std::string(500'000, 'y') + "\">" + text + "&amp;</a>";
  XmlReader r;
  std::size_t fed = 0;
  std::string got, value;
  XmlEvent ev;
  while ((ev = r.next()) != XmlEvent::EndDocument && ev != XmlEvent::Failed) {
    if (ev == XmlEvent::NeedInput) {
      if (fed == doc.size()) {
        r.finishInput();
      } else {
        const std::size_t n = std::min<std::size_t>(65536, doc.size() - fed);
        r.feed(std::string_view(doc).substr(fed, n));
        fed += n;
      }
    }
    if (ev == XmlEvent::StartElement) value = std::string(*r.attribute("v"));
    if (ev == XmlEvent::Text) got += r.text();
  }
  EXPECT_EQ(ev, XmlEvent::EndDocument);
  EXPECT_EQ(value.size(), 500'000u);
  EXPECT_EQ(got, text + "&");
}

}  // namespace
}  // namespace qv
