// The ZIP writer, the raw deflate codec under it and the XML writer, read
// back with the archive reader and zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "ooxml/deflate.h"
#include "ooxml/xml_writer.h"
#include "ooxml/zip_reader.h"
#include "ooxml/zip_writer.h"
#include "xml_written.h"

namespace qv {
namespace {

std::string inflateRaw(const std::vector<std::uint8_t>& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    char buf[16384];
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

std::string sampleText(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += "<c r=\"B" + std::to_string(rng() % 100000) + "\" s=\"" + std::to_string(rng() % 40) + "\"><v>";
    for (int i = rng() % 12; i > 0; --i) s.push_back(static_cast<char>(rng() & 0xFF));
    s += "</v></c>";
  }
  s.resize(size);
  return s;
}

TEST(RawDeflater, PiecesOfAnySizeInflateBack) {
  const std::string input = sampleText(3 * 1024 * 1024 + 17, 1);
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{65536}, std::size_t{1000}, std::size_t{1}}) {
    SCOPED_TRACE(piece);
    RawDeflater d(6);
    std::vector<std::uint8_t> out;
    const std::size_t limit = piece == 1 ? 200000 : input.size();  // byte-wise: a short prefix
    for (std::size_t at = 0; at < limit; at += piece) {
      std::size_t n = std::min(piece, limit - at);
      d.write({reinterpret_cast<const std::uint8_t*>(input.data()) + at, n}, false, out);
    }
    d.write({}, true, out);
    EXPECT_EQ(inflateRaw(out), input.substr(0, limit));
  }
}

TEST(RawDeflater, EmptyStreamAndWriteAfterEnd) {
  RawDeflater d;
  std::vector<std::uint8_t> out;
  d.write({}, true, out);
  EXPECT_EQ(inflateRaw(out), "");
  EXPECT_THROW(d.write({}, true, out), std::logic_error);
}

struct EntryCase {
  std::string name;
  std::string data;
  ZipMethod method;
};

TEST(ZipWriter, EntriesReadBackByTheArchiveReader) {
  const std::vector<EntryCase> cases = {
      {"[Content_Types].xml", "<Types/>", ZipMethod::Deflated},
      {"xl/empty.xml", "", ZipMethod::Deflated},
      {"stored.bin", std::string("\0\x01\xff\x50\x4b", 5), ZipMethod::Stored},
      {"xl/worksheets/sheet1.xml", sampleText(2'500'000, 7), ZipMethod::Deflated},
      {"名字/表.xml", "utf-8 name", ZipMethod::Deflated},
      {"stored-empty", "", ZipMethod::Stored},
      // Larger than the writer's output pieces: headers patched in earlier pieces.
      {"big-stored.bin", sampleText(3'000'000, 9), ZipMethod::Stored},
      {"after-big.xml", sampleText(5'000'000, 11), ZipMethod::Deflated},
  };
  ZipWriter zip;
  for (const auto& c : cases) {
    zip.beginEntry(c.name, c.method);
    // Odd-sized pieces, as a part writer hands them over.
    for (std::size_t at = 0; at < c.data.size(); at += 70001) zip.write(std::string_view(c.data).substr(at, 70001));
    zip.endEntry();
  }
  std::vector<std::uint8_t> bytes = zip.finish();
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0x50);
  EXPECT_EQ(bytes[1], 0x4B);
  EXPECT_EQ(bytes[2], 0x03);
  EXPECT_EQ(bytes[3], 0x04);

  ZipArchive archive;
  ASSERT_FALSE(archive.open(bytes)) << "archive refused";
  ASSERT_EQ(archive.entries().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ZipEntry& e = archive.entries()[i];
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(e.name, cases[i].name);
    EXPECT_EQ(e.method, static_cast<std::uint16_t>(cases[i].method));
    EXPECT_EQ((e.flags & 0x0800) != 0, cases[i].name == "名字/表.xml");
    std::string back;
    ASSERT_FALSE(readWholeEntry(archive, e, back, 1u << 26));
    EXPECT_EQ(back, cases[i].data);
  }
  // The large sheet is compressed.
  EXPECT_LT(archive.entries()[3].compressedSize, archive.entries()[3].uncompressedSize / 2);
}

TEST(ZipWriter, SameInputSameBytes) {
  auto make = [] {
    ZipWriter zip;
    zip.addEntry("a.xml", "<a/>");
    zip.addEntry("b.xml", sampleText(100000, 3));
    return zip.finish();
  };
  EXPECT_EQ(make(), make());
}

TEST(ZipWriter, MisuseIsRefused) {
  ZipWriter zip;
  EXPECT_THROW(zip.write(std::string_view("x")), std::logic_error);
  EXPECT_THROW(zip.endEntry(), std::logic_error);
  EXPECT_THROW(zip.beginEntry(""), std::invalid_argument);
  zip.beginEntry("a");
  EXPECT_THROW(zip.beginEntry("b"), std::logic_error);
  EXPECT_THROW(zip.finish(), std::logic_error);
  zip.endEntry();
  zip.finish();
  EXPECT_THROW(zip.beginEntry("c"), std::logic_error);
}

struct EscapeCase {
  Text input;
  std::string asText;
  std::string asAttribute;
};

TEST(XmlWriter, EscapesAndDropsWhatXmlCannotHold) {
  const std::vector<EscapeCase> cases = {
      {u"plain", "plain", "plain"},
      {u"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
      {u"tab\there\nline\rcr", "tab\there\nline&#13;cr", "tab&#9;here&#10;line&#13;cr"},
      {Text(u"nul\u0000x", 5), "nulx", "nulx"},
      {u"\u0001\u0008\u000B\u000C\u000E\u001F\u007Fkeep", "keep", "keep"},
      {u"\uFFFE\uFFFFz\uFFFD", "z\xEF\xBF\xBD", "z\xEF\xBF\xBD"},
      {Text(u"lone\xD800 high"), "lone\xEF\xBF\xBD high", "lone\xEF\xBF\xBD high"},
      {Text(u"lone\xDC00 low"), "lone\xEF\xBF\xBD low", "lone\xEF\xBF\xBD low"},
      {Text(u"end\xD83D"), "end\xEF\xBF\xBD", "end\xEF\xBF\xBD"},
      {Text(u"\xD83D\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {u"pair \U0001F600", "pair \xF0\x9F\x98\x80", "pair \xF0\x9F\x98\x80"},
      {u"机柜 ·", "\xE6\x9C\xBA\xE6\x9F\x9C \xC2\xB7", "\xE6\x9C\xBA\xE6\x9F\x9C \xC2\xB7"},
      {Text(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.input));
    EXPECT_EQ(written([&](XmlWriter& w) { w.open("t").text(c.input).close(); }), "<t>" + c.asText + "</t>");
    EXPECT_EQ(written([&](XmlWriter& w) { w.open("t").attr("v", c.input).close(); }),
              "<t v=\"" + c.asAttribute + "\"/>");
    // xmlSafeText keeps exactly what the writer writes.
    EXPECT_EQ(written([&](XmlWriter& w) { w.open("t").text(xmlSafeText(c.input)).close(); }),
              "<t>" + c.asText + "</t>");
    EXPECT_EQ(isXmlSafe(c.input), xmlSafeText(c.input) == c.input);
  }
}

// Word's parts escape both quotation marks in texts and values; nothing else changes.
TEST(XmlWriter, EscapingAllQuotesTakesBothQuotationMarksEverywhere) {
  const std::vector<EscapeCase> cases = {
      {u"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {u"''\"\"", "&apos;&apos;&quot;&quot;", "&apos;&apos;&quot;&quot;"},
      {u"tab\there\nline\rcr", "tab\there\nline&#13;cr", "tab&#9;here&#10;line&#13;cr"},
      {Text(u"it's \xD800"), "it&apos;s \xEF\xBF\xBD", "it&apos;s \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.input));
    EXPECT_EQ(written([&](XmlWriter& w) { w.escapeAllQuotes().open("t").text(c.input).close(); }), "<t>" + c.asText + "</t>");
    EXPECT_EQ(written([&](XmlWriter& w) { w.escapeAllQuotes().open("t").attr("v", c.input).close(); }),
              "<t v=\"" + c.asAttribute + "\"/>");
    // UTF-8 texts from the program's own code escape alike.
    const std::string utf8 = toUtf8(xmlSafeText(c.input));
    EXPECT_EQ(written([&](XmlWriter& w) { w.escapeAllQuotes().open("t").text(utf8).close(); }), "<t>" + c.asText + "</t>");
    EXPECT_EQ(written([&](XmlWriter& w) { w.escapeAllQuotes().open("t").attr("v", utf8).close(); }),
              "<t v=\"" + c.asAttribute + "\"/>");
  }
}

// An escape is up to six bytes long (&quot;, &apos;): a long run of them
// fills exactly the room it needs, in one piece or streamed.
TEST(XmlWriter, LongRunsOfTheLongestEscapeFit) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{100'000}}) {
    const Text quotes(n, u'"'), apostrophes(n, u'\'');
    std::string expected = "<t v=\"";
    for (std::size_t i = 0; i < n; ++i) expected += "&quot;";
    expected += "\">";
    for (std::size_t i = 0; i < n; ++i) expected += "&apos;";
    expected += "</t>";
    auto body = [&](XmlWriter& w) { w.escapeAllQuotes().open("t").attr("v", quotes).text(apostrophes).close(); };
    EXPECT_EQ(written(body), expected) << n;
    std::string streamed;
    {
      XmlWriter w([&](std::string_view piece) { streamed.append(piece); }, 1024);
      body(w);
      w.finish();
    }
    EXPECT_EQ(streamed, expected) << n;
    // Without the option, quotes in values alone: six bytes each as well.
    EXPECT_EQ(written([&](XmlWriter& w) { w.open("t").attr("v", std::string(n, '"')).close(); }),
              expected.substr(0, 6 + 6 * n) + "\"/>")
        << n;
  }
}

TEST(XmlWriter, NumbersAsAPageWritesThem) {
  const std::vector<std::pair<double, std::string>> cases = {
      {9, "9"},
      {5.277777777777779, "5.277777777777779"},
      {8.950617283950619, "8.950617283950619"},
      {145.0 / 30, "4.833333333333333"},
      {3.5, "3.5"},
      {-2, "-2"},
      {0.79998168889431442, "0.7999816888943144"},
      {1e21, "1e+21"},
      {-0.0, "0"},
      {660004, "660004"},
  };
  for (const auto& [v, s] : cases) {
    EXPECT_EQ(written([&](XmlWriter& w) { w.open("n").attr("v", v).text(v).close(); }),
              "<n v=\"" + s + "\">" + s + "</n>");
  }
}

TEST(XmlWriter, NestingAndStreamingSink) {
  auto body = [](XmlWriter& w) {
    w.declaration().open("a").attr("x", "1").open("b").close().open("c").text(u"t").close();
    for (int i = 0; i < 5000; ++i) w.open("r").attr("i", i).close();
  };
  std::string direct = written(body);
  EXPECT_EQ(
      direct.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a x=\"1\"><b/><c>t</c><r i=\"0\"/>",
                   0),
      0u);
  EXPECT_EQ(direct.substr(direct.size() - 4), "</a>");

  std::string streamed;
  int pieces = 0;
  {
    XmlWriter w(
        [&](std::string_view piece) {
          streamed.append(piece);
          ++pieces;
        },
        1024);
    body(w);
    w.finish();
    EXPECT_EQ(w.bytesWritten(), streamed.size());
  }
  EXPECT_EQ(streamed, direct);
  EXPECT_GT(pieces, 10);
}

TEST(XmlWriter, AttributeOutsideStartTagIsRefused) {
  std::string out;
  XmlWriter w(out);
  w.open("a").text(u"x");
  EXPECT_THROW(w.attr("late", "1"), std::logic_error);
  w.close();
  EXPECT_THROW(w.close(), std::logic_error);
}

}  // namespace
}  // namespace qv
