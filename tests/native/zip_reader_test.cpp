#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "ooxml/crc32.h"
#include "ooxml/part_reader.h"
#include "ooxml/zip_reader.h"
#include "tests/native/zip_fixture.h"

// Cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qv {
namespace {

using testing::FixtureEntry;
using testing::FixtureOptions;
using testing::makeZip;

std::span<const std::uint8_t> span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every entry's bytes read through a small buffer, so the streaming path
// and its chunk boundaries are what is tested; or the first failure.
struct ReadAll {
  ReadFailure failure;
  std::vector<std::pair<std::string, std::string>> entries;
};

ReadAll readAll(const std::string& zip, const ZipLimits& limits = {}, std::size_t chunk = 1000) {
  ReadAll r;
  ZipArchive archive;
  r.failure = archive.open(span(zip), limits);
  if (r.failure) return r;
  std::vector<std::uint8_t> buffer(chunk);
  for (const ZipEntry& e : archive.entries()) {
    ZipEntryReader reader(archive, e);
    std::string data;
    for (;;) {
      std::size_t n = 0;
      const ReadStatus st = reader.read(buffer, n);
      data.append(reinterpret_cast<const char*>(buffer.data()), n);
      if (st == ReadStatus::Failed) {
        r.failure = reader.failure();
        return r;
      }
      if (st == ReadStatus::End) break;
    }
    r.entries.emplace_back(e.name, std::move(data));
  }
  return r;
}

std::string pattern(std::size_t n) {
  std::string s;
  s.reserve(n);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s += char('a' + (x >> 16) % 7);  // compressible, but not trivially
  }
  return s;
}

TEST(Crc32, MatchesZlibOnEveryLengthAndSplit) {
  const std::string data = pattern(300) + std::string("\x00\xFF\x80", 3);
  for (std::size_t n = 0; n <= data.size(); n += 7) {
    const std::string_view part(data.data(), n);
    EXPECT_EQ(crc32Update(0, part.data(), n), testing::zlibCrc(part)) << n;
    const std::size_t half = n / 3;
    EXPECT_EQ(crc32Update(crc32Update(0, part.data(), half), part.data() + half, n - half),
              testing::zlibCrc(part));
  }
}

struct GoodCase {
  const char* label;
  std::vector<FixtureEntry> entries;
  FixtureOptions options;
};

TEST(ZipReader, ReadsWhatSoundWritersWrite) {
  const std::string big = pattern(300'000);  // several inflate chunks
  const std::vector<GoodCase> cases = {
      {"stored", {{.name = "a.txt", .data = "hello", .deflate = false}}, {}},
      {"deflated", {{.name = "xl/workbook.xml", .data = big}}, {}},
      {"data descriptor, deflated", {{.name = "d", .data = big, .descriptor = true}}, {}},
      {"data descriptor, stored", {{.name = "d", .data = "abc", .deflate = false, .descriptor = true}}, {}},
      {"empty entry, stored", {{.name = "e", .data = "", .deflate = false}}, {}},
      {"empty entry, deflated", {{.name = "e", .data = ""}}, {}},
      {"empty entry, deflated without data", {{.name = "e", .data = "", .stored = ""}}, {}},
      {"several entries and a comment",
       {{.name = "[Content_Types].xml", .data = "<Types/>"},
        {.name = "xl/a.bin", .data = big, .deflate = false},
        {.name = "z", .data = "zz", .descriptor = true}},
       {.comment = "made by a test"}},
      {"no entries", {}, {}},
      {"zip64 records", {{.name = "x", .data = big}, {.name = "y", .data = "y", .descriptor = true}}, {.zip64 = true}},
  };
  for (const GoodCase& c : cases) {
    const std::string zip = makeZip(c.entries, c.options);
    for (std::size_t chunk : {1, 1000, 70'000}) {
      const ReadAll r = readAll(zip, {}, chunk);
      ASSERT_FALSE(r.failure) << c.label << ": " << r.failure.what;
      ASSERT_EQ(r.entries.size(), c.entries.size()) << c.label;
      for (std::size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(r.entries[i].first, c.entries[i].name) << c.label;
        EXPECT_TRUE(r.entries[i].second == c.entries[i].data) << c.label << " chunk " << chunk;
      }
    }
  }
}

TEST(ZipReader, NamesAndLookup) {
  const std::string zip = makeZip({
      {.name = "xl/worksheets/sheet1.xml", .data = "1"},
      // Folder entries are no parts: one given twice harms nothing.
      {.name = "xl/", .data = "", .deflate = false},
      {.name = "xl/", .data = "", .deflate = false},
      {.name = "caf\x82.txt", .data = "cp437", .utf8Name = false},
      {.name = "\xE6\x95\xB0\xE6\x8D\xAE.xml", .data = "utf8"},
  });
  ZipArchive archive;
  ASSERT_FALSE(archive.open(span(zip)));
  struct Row {
    std::string_view name;
    const char* data;  // nullptr: not found
    bool ignoreCase = false;
  };
  const Row rows[] = {
      {"xl/worksheets/sheet1.xml", "1"},
      {"xl/worksheets/Sheet1.xml", nullptr},
      {"XL/Worksheets/Sheet1.XML", "1", true},
      {"xl/worksheets/sheet1.xm", nullptr},
      {"caf\xC3\xA9.txt", "cp437"},  // CP437 0x82 is U+00E9
      {"\xE6\x95\xB0\xE6\x8D\xAE.xml", "utf8"},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    const ZipEntry* e = row.ignoreCase ? archive.findIgnoringCase(row.name) : archive.find(row.name);
    if (!row.data) {
      EXPECT_EQ(e, nullptr) << row.name;
      continue;
    }
    ASSERT_NE(e, nullptr) << row.name;
    std::string data;
    ASSERT_FALSE(readWholeEntry(archive, *e, data, 100));
    EXPECT_EQ(data, row.data);
  }
}

struct BadCase {
  const char* label;
  std::string bytes;
  ReadFault fault;
};

std::string oneEntry(FixtureEntry e, FixtureOptions o = {}) { return makeZip({std::move(e)}, o); }

TEST(ZipReader, RefusesDamagedForeignAndUnsupportedArchives) {
  const std::string text = pattern(5000);
  const std::string good = oneEntry({.name = "a", .data = text});
  std::string badLocal = good;
  badLocal[0] = 'X';
  std::string halfDeflate = testing::deflateRaw(text);
  halfDeflate.resize(halfDeflate.size() / 2);
  std::string bigComment = good;
  bigComment[bigComment.size() - 2] = char(0x10);  // claims a comment past the end
  std::vector<FixtureEntry> many(10'001);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = {.name = std::to_string(i), .data = "", .deflate = false};

  const std::vector<BadCase> cases = {
      {"empty input", "", ReadFault::NotZip},
      {"text", "just some text that is long enough to be searched", ReadFault::NotZip},
      {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(100, '\0'), ReadFault::NotZip},
      {"OLE compound file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4096, '\0'),
       ReadFault::Encrypted},
      {"end record claims a comment beyond the file", bigComment, ReadFault::NotZip},
      {"bad CRC", oneEntry({.name = "a", .data = text, .crc = 1234}), ReadFault::Damaged},
      {"bad CRC, stored", oneEntry({.name = "a", .data = text, .deflate = false, .crc = 1234}), ReadFault::Damaged},
      // Zero is a CRC like any other: only empty data has it.
      {"CRC of 0 over data", oneEntry({.name = "a", .data = text, .crc = 0}), ReadFault::Damaged},
      {"CRC of 0 over stored data", oneEntry({.name = "a", .data = text, .deflate = false, .crc = 0}),
       ReadFault::Damaged},
      {"bad CRC with data descriptor", oneEntry({.name = "a", .data = text, .descriptor = true, .crc = 7}),
       ReadFault::Damaged},
      {"truncated deflate stream", oneEntry({.name = "a", .data = text, .stored = halfDeflate}), ReadFault::Damaged},
      {"garbage instead of deflate data", oneEntry({.name = "a", .data = text, .stored = std::string(200, '\xFF')}),
       ReadFault::Damaged},
      {"declared size too small",
       oneEntry({.name = "a", .data = text, .uncompressedSize = text.size() - 1}), ReadFault::Damaged},
      {"declared size too large",
       oneEntry({.name = "a", .data = text, .uncompressedSize = text.size() + 1}), ReadFault::Damaged},
      {"stored with two sizes",
       oneEntry({.name = "a", .data = text, .deflate = false, .uncompressedSize = 10}), ReadFault::Damaged},
      {"bad local header", badLocal, ReadFault::Damaged},
      {"local header offset beyond the data", oneEntry({.name = "a", .data = "x", .localOffset = 5000}),
       ReadFault::Damaged},
      {"entries overlap",
       makeZip({{.name = "a", .data = text}, {.name = "b", .data = text, .localOffset = 0}}), ReadFault::Damaged},
      {"entry count beyond the directory", oneEntry({.name = "a", .data = "x"}, {.declaredCount = 500}),
       ReadFault::Damaged},
      {"encrypted flag", oneEntry({.name = "a", .data = "x", .moreFlags = 0x0001}), ReadFault::Encrypted},
      {"strong encryption flag", oneEntry({.name = "a", .data = "x", .moreFlags = 0x0041}), ReadFault::Encrypted},
      {"AES method", oneEntry({.name = "a", .data = "x", .method = 99}), ReadFault::Encrypted},
      {"bzip2 method", oneEntry({.name = "a", .data = "x", .method = 12}), ReadFault::Unsupported},
      {"LZMA method", oneEntry({.name = "a", .data = "x", .method = 14}), ReadFault::Unsupported},
      {"too many entries", makeZip(many), ReadFault::Limit},
      // A package names each part once, and part names differ only beyond ASCII case.
      {"one name twice", makeZip({{.name = "xl/a.xml", .data = "1"}, {.name = "b", .data = ""}, {.name = "xl/a.xml", .data = "2"}}),
       ReadFault::Damaged},
      {"one name twice but for case", makeZip({{.name = "xl/A.xml", .data = "1"}, {.name = "XL/a.XML", .data = "2"}}),
       ReadFault::Damaged},
  };
  for (const BadCase& c : cases) {
    const ReadAll r = readAll(c.bytes);
    EXPECT_EQ(r.failure.fault, c.fault) << c.label << ": got " << faultName(r.failure.fault) << " ("
                                        << r.failure.what << ")";
  }
}

TEST(ZipReader, EntriesBeyondTheLimitsAreRefusedBeforeInflating) {
  const std::string text = pattern(100'000);
  const std::string zeros(300'000, '\0');  // within the slack of the default limits
  struct Row {
    const char* label;
    std::string zip;
    ZipLimits limits;
  };
  const std::vector<Row> rows = {
      {"part larger than the part limit", oneEntry({.name = "a", .data = text}), {.maxPartBytes = 99'999}},
      {"stored part larger than the part limit", oneEntry({.name = "a", .data = text, .deflate = false}),
       {.maxPartBytes = 99'999}},
      {"ratio", oneEntry({.name = "a", .data = zeros}), {.maxRatio = 100, .ratioSlack = 0}},
      {"total over several parts", makeZip({{.name = "a", .data = text}, {.name = "b", .data = text}}),
       {.maxTotalBytes = 150'000}},
  };
  for (const Row& row : rows) {
    ZipArchive archive;
    ASSERT_FALSE(archive.open(span(row.zip), row.limits));
    ReadFailure seen;
    for (const ZipEntry& e : archive.entries()) {
      ZipEntryReader reader(archive, e);
      std::vector<std::uint8_t> buf(4096);
      std::size_t n = 0;
      ReadStatus st;
      while ((st = reader.read(buf, n)) == ReadStatus::More) {}
      if (st == ReadStatus::Failed) {
        seen = reader.failure();
        break;
      }
    }
    EXPECT_EQ(seen.fault, ReadFault::Limit) << row.label;
    EXPECT_LE(archive.inflatedBytes(), 100'000u) << row.label << ": inflated before refusing";
  }
  // The same archive within default limits reads.
  EXPECT_FALSE(readAll(oneEntry({.name = "a", .data = zeros})).failure);
}

// The ratio counts the compressed bytes the inflater used. Bytes after the
// end of the deflate stream, inside the declared compressed size, must not
// raise what the entry may inflate to.
TEST(ZipReader, RatioCountsOnlyTheBytesTheInflaterConsumed) {
  const std::string zeros(400'000, '\0');
  const std::string stream = testing::deflateRaw(zeros, 9);  // a few hundred bytes
  const ZipLimits limits{.maxRatio = 100, .ratioSlack = 0};
  ASSERT_GT(zeros.size(), stream.size() * 100);
  struct Row {
    const char* label;
    std::size_t padding;
    ReadFault fault;
  };
  const Row rows[] = {
      {"no padding", 0, ReadFault::Limit},
      // 100 × (stream + 10,000) would allow 1 MB: padding must buy nothing.
      {"10,000 bytes after the stream", 10'000, ReadFault::Limit},
  };
  for (const Row& row : rows) {
    const std::string data = stream + std::string(row.padding, 'P');
    const ReadAll r = readAll(oneEntry({.name = "a", .data = zeros, .crc = testing::zlibCrc(zeros), .stored = data}),
                              limits);
    EXPECT_EQ(r.failure.fault, row.fault) << row.label << ": " << r.failure.what;
  }
  // Within the ratio the padded entry reads whole: the padding itself is harmless.
  const std::string text = pattern(50'000);
  const ReadAll ok = readAll(oneEntry({.name = "a", .data = text, .crc = testing::zlibCrc(text),
                                       .stored = testing::deflateRaw(text) + std::string(10'000, 'P')}),
                             limits);
  ASSERT_FALSE(ok.failure) << ok.failure.what;
  EXPECT_EQ(ok.entries[0].second, text);
}

// A deflate stream of `mebibytes` MiB of zeros, built from one compressed
// MiB repeated (a full flush makes each copy independent), so gigabytes are
// never held or even produced.
std::string zeroBomb(std::size_t mebibytes, std::uint32_t& crc) {
  const std::string mib(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string kernel(64 * 1024, '\0'), tail(64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mib.data()));
  z.avail_in = uInt(mib.size());
  z.next_out = reinterpret_cast<Bytef*>(kernel.data());
  z.avail_out = uInt(kernel.size());
  deflate(&z, Z_FULL_FLUSH);
  kernel.resize(kernel.size() - z.avail_out);
  z.next_out = reinterpret_cast<Bytef*>(tail.data());
  z.avail_out = uInt(tail.size());
  deflate(&z, Z_FINISH);
  tail.resize(tail.size() - z.avail_out);
  deflateEnd(&z);
  std::string out;
  out.reserve(kernel.size() * mebibytes + tail.size());
  for (std::size_t i = 0; i < mebibytes; ++i) out += kernel;
  out += tail;
  const uLong one = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), uInt(mib.size()));
  uLong c = 0;
  for (std::size_t i = 0; i < mebibytes; ++i) c = crc32_combine(c, one, mib.size());
  crc = std::uint32_t(c);
  return out;
}

TEST(ZipReader, ZipBombsAreRefusedWithinBoundedWork) {
  std::uint32_t crc = 0;
  // The construction itself is sound: a small one reads back as zeros.
  const std::string small = zeroBomb(3, crc);
  const ReadAll ok = readAll(oneEntry({.name = "z", .data = "", .crc = crc, .uncompressedSize = 3u << 20,
                                       .stored = small}),
                             {.maxRatio = 2000});
  ASSERT_FALSE(ok.failure) << ok.failure.what;
  EXPECT_EQ(ok.entries[0].second, std::string(3u << 20, '\0'));

  const std::size_t mib = 3 * 1024;  // 3 GiB of zeros in about 3 MiB
  const std::string stream = zeroBomb(mib, crc);
  ASSERT_LT(stream.size(), 4u << 20);
  struct Row {
    const char* label;
    std::uint64_t declared;
    ReadFault fault;
  };
  const Row rows[] = {
      {"honest sizes: refused by the limits before inflating", std::uint64_t(mib) << 20, ReadFault::Limit},
      {"lying sizes: refused one chunk past the declared size", 4096, ReadFault::Damaged},
  };
  for (const Row& row : rows) {
    const std::string zip = oneEntry({.name = "xl/worksheets/sheet1.xml", .data = "", .crc = crc,
                                      .uncompressedSize = row.declared, .stored = stream});
    ZipArchive archive;
    ASSERT_FALSE(archive.open(span(zip)));
    XmlPartReader part(archive, archive.entries()[0]);
    XmlEvent ev;
    while ((ev = part.next()) != XmlEvent::Failed && ev != XmlEvent::EndDocument) {}
    EXPECT_EQ(part.failure().fault, row.fault) << row.label;
    EXPECT_LE(archive.inflatedBytes(), row.declared < (1u << 20) ? row.declared : 0u) << row.label;

    // Streamed without the XML reader too: the zip layer alone stops it.
    ZipEntryReader reader(archive, archive.entries()[0]);
    std::vector<std::uint8_t> buf(64 * 1024);
    std::size_t n = 0;
    ReadStatus st;
    while ((st = reader.read(buf, n)) == ReadStatus::More) {}
    EXPECT_EQ(st, ReadStatus::Failed);
    EXPECT_EQ(reader.failure().fault, row.fault) << row.label;
  }
}

TEST(ZipReader, EveryTruncationIsRefused) {
  const std::string zip = makeZip({{.name = "[Content_Types].xml", .data = "<Types/>"},
                                   {.name = "xl/s.xml", .data = pattern(3000)},
                                   {.name = "d", .data = pattern(100), .deflate = false, .descriptor = true}},
                                  {.comment = "comment"});
  ASSERT_FALSE(readAll(zip).failure);
  for (std::size_t cut = 0; cut < zip.size(); ++cut) {
    const ReadAll r = readAll(zip.substr(0, cut));
    EXPECT_TRUE(r.failure.fault == ReadFault::NotZip || r.failure.fault == ReadFault::Damaged) << cut;
  }
}

TEST(ZipReader, NoSingleByteDamageGoesUnnoticed) {
  const std::vector<FixtureEntry> entries = {{.name = "a.xml", .data = "<a>" + pattern(400) + "</a>"},
                                             {.name = "b", .data = pattern(50), .deflate = false},
                                             {.name = "c", .data = pattern(80), .descriptor = true}};
  const std::string zip = makeZip(entries);
  for (std::size_t at = 0; at < zip.size(); ++at) {
    for (const char mask : {'\x01', '\x80', '\xFF'}) {
      std::string damaged = zip;
      damaged[at] = char(damaged[at] ^ mask);
      const ReadAll r = readAll(damaged);
      if (r.failure) continue;
      // Whatever still reads must be exactly what was written: names and
      // unused fields may change, data may not.
      ASSERT_EQ(r.entries.size(), entries.size()) << at;
      for (std::size_t i = 0; i < entries.size(); ++i)
        ASSERT_TRUE(r.entries[i].second == entries[i].data) << "byte " << at << " entry " << i;
    }
  }
}

TEST(XmlPartReader, StreamsAPartAndChecksItsCrcAtTheEnd) {
  std::string xml = "<?xml version=\"1.0\"?><sheetData>";
  for (int i = 0; i < 20'000; ++i) xml += "<row r=\"" + std::to_string(i + 1) + "\"><c><v>" + std::to_string(i) + "</v></c></row>";
  xml += "</sheetData>";
  for (bool badCrc : {false, true}) {
    const std::string zip = oneEntry({.name = "s.xml", .data = xml, .crc = badCrc ? std::optional<std::uint32_t>(1) : std::nullopt});
    ZipArchive archive;
    ASSERT_FALSE(archive.open(span(zip)));
    XmlPartReader part(archive, archive.entries()[0]);
    int rows = 0, values = 0;
    long long sum = 0;
    XmlEvent ev;
    while ((ev = part.next()) != XmlEvent::EndDocument && ev != XmlEvent::Failed) {
      if (ev == XmlEvent::StartElement && part.name() == "row") ++rows;
      if (ev == XmlEvent::Text) {
        ++values;
        sum += std::stoll(std::string(part.text()));
      }
    }
    if (badCrc) {
      // The check comes with the entry's last bytes; a part that fails it
      // fails as a whole.
      EXPECT_EQ(ev, XmlEvent::Failed);
      EXPECT_EQ(part.failure().fault, ReadFault::Damaged);
    } else {
      EXPECT_EQ(ev, XmlEvent::EndDocument);
      EXPECT_EQ(rows, 20'000);
      EXPECT_EQ(values, 20'000);
      EXPECT_EQ(sum, 19'999LL * 20'000 / 2);
    }
    EXPECT_EQ(part.next(), ev);  // the outcome stays
  }
}

}  // namespace
}  // namespace qv
