#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/embedded_assets.h"
#include "test_support.h"

namespace qv {
namespace {

using test::brotli;
using test::bytesOf;

const std::string kZip = std::string("PK\x03\x04", 4) + "workbook";
const std::string kWasm = std::string("\0asm\x01\0\0\0", 8);

struct Fixture {
  std::vector<std::string> keys;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<AssetEntry> entries;
  std::vector<std::int16_t> slots;
  std::vector<std::string_view> hashes{"'sha256-AAAA'"};
  AssetTable table;

  Fixture() {
    auto add = [&](std::string key, std::vector<std::uint8_t> stream) {
      keys.push_back(std::move(key));
      streams.push_back(std::move(stream));
    };
    add("/index.html", brotli("<!doctype html><title>main</title>"));
    add("/editor.html", brotli("<!DOCTYPE html><title>editor</title>"));
    add("/preview.html", brotli("<!doctype html>\n<title>preview</title>"));
    add("/assets/main-5oWvI_oH.js", brotli("export const main = 1;"));
    add("/assets/style-DmXNLmDs.css", brotli("body{margin:0}"));
    add("/assets/example-en-DKjC9U37.xlsx", brotli(kZip));
    add("/assets/quorvane_core.wasm", brotli(kWasm));
    add("/assets/core-by-signature.bin", brotli(kWasm));
    add("/assets/shout.JS", brotli("export const loud = 1;"));
    add("/assets/notes.xyz", brotli("plain words"));
    add("/assets/page-like.js", brotli("<!doctype html><p>not a script</p>"));
    add("/assets/中文 name.css", brotli("p{}"));
    // A stream cut short: it must count as missing.
    auto broken = brotli("export const broken = true; // long enough to be cut");
    broken.resize(broken.size() / 2);
    add("/assets/broken.js", broken);
    add("/assets/trailing.js", [] { auto s = brotli("x"); s.push_back(0x00); s.push_back(0x01); return s; }());

    for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back({keys[i], streams[i].data(), streams[i].size()});
    std::vector<std::string_view> views(keys.begin(), keys.end());
    AssetHashBuild h = buildAssetHash(views);
    slots = h.slots;
    table = AssetTable(entries, AssetHashParams{h.seed, slots}, hashes, {{"/index.html", {"'sha256-PAGE'"}}});
  }
};

struct ServeCase {
  const char* request;
  const char* key;
  const char* type;
};

TEST(AssetTable, ServesByTheCandidateRules) {
  Fixture f;
  const ServeCase cases[] = {
      {"/index.html", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html/", "/index.html", "text/html"},
      {"/editor.html?token=1b4e28ba-2fa1-41d2-883f-0016d3cca427&language=en&owner=x&mode=new", "/editor.html", "text/html"},
      {"/editor", "/editor.html", "text/html"},
      {"/editor#top", "/editor.html", "text/html"},
      {"/preview.html?token=a#b?c", "/preview.html", "text/html"},
      {"/assets/", "/index.html", "text/html"},
      {"/favicon.ico", "/index.html", "text/html"},
      {"/ASSETS/main-5oWvI_oH.js", "/index.html", "text/html"},
      {"/assets/main-5oWvI_oH.js", "/assets/main-5oWvI_oH.js", "text/javascript"},
      {"\\assets\\main-5oWvI_oH.js", "/assets/main-5oWvI_oH.js", "text/javascript"},
      {"//assets///main-5oWvI_oH.js", "/assets/main-5oWvI_oH.js", "text/javascript"},
      {"/assets%2Fmain-5oWvI_oH.js", "/assets/main-5oWvI_oH.js", "text/javascript"},
      {"/assets/style-DmXNLmDs.css?v=2", "/assets/style-DmXNLmDs.css", "text/css"},
      {"/assets/%E4%B8%AD%E6%96%87%20name.css", "/assets/中文 name.css", "text/css"},
      {"/assets/%E4%B8%AD%E6%96%87%20name.CSS", "/index.html", "text/html"},
      {"/assets/example-en-DKjC9U37.xlsx", "/assets/example-en-DKjC9U37.xlsx",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"/assets/quorvane_core.wasm", "/assets/quorvane_core.wasm", "application/wasm"},
      {"/assets/core-by-signature.bin", "/assets/core-by-signature.bin", "application/wasm"},
      {"/assets/shout.JS", "/assets/shout.JS", "text/html"},
      {"/assets/notes.xyz", "/assets/notes.xyz", "text/html"},
      {"/assets/page-like.js", "/assets/page-like.js", "text/html"},
      {"/assets/broken.js", "/index.html", "text/html"},
      {"/assets/trailing.js", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
  };
  for (const ServeCase& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = f.table.serve(c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->content_type, c.type);
  }
}

TEST(AssetTable, ReturnsExactBytesAndRefusesBadStreams) {
  Fixture f;
  EXPECT_EQ(f.table.get("/assets/example-en-DKjC9U37.xlsx"), bytesOf(kZip));
  EXPECT_EQ(f.table.get("/index.html"), bytesOf("<!doctype html><title>main</title>"));
  EXPECT_FALSE(f.table.get("/assets/broken.js"));
  EXPECT_FALSE(f.table.get("/assets/trailing.js"));
  EXPECT_FALSE(f.table.get("/Index.html"));
  EXPECT_FALSE(f.table.get("index.html"));
  EXPECT_FALSE(f.table.get(""));
  auto all = f.table.all();
  EXPECT_EQ(all.size(), f.keys.size() - 2);  // the two bad streams are left out
  EXPECT_EQ(f.table.scriptHashes("/index.html"), (std::vector<std::string>{"'sha256-AAAA'", "'sha256-PAGE'"}));
  EXPECT_EQ(f.table.scriptHashes("/editor.html"), (std::vector<std::string>{"'sha256-AAAA'"}));
}

TEST(AssetTable, WithoutAnyMainPageNothingIsServed) {
  auto stream = brotli("body{}");
  std::vector<std::string> keys{"/a.css"};
  AssetEntry entries[] = {{keys[0], stream.data(), stream.size()}};
  AssetHashBuild h = buildAssetHash({keys[0]});
  AssetTable table(entries, AssetHashParams{h.seed, h.slots}, {});
  EXPECT_FALSE(table.serve("/missing"));
  EXPECT_TRUE(table.serve("/a.css"));
}

TEST(AssetTable, PercentEscapesDecodeToUtf8) {
  const std::pair<const char*, const char*> cases[] = {
      {"%41b", "Ab"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"100%", "100%"},
      {"%E4%B8%AD", "中"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%E4%B8", "\xEF\xBF\xBD"},
      {"%E4%B8a", "\xEF\xBF\xBD" "a"},
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(percentDecodeUtf8(in), out) << in;
}

TEST(AssetTable, PerfectHashFindsEveryKeyOfLargeTables) {
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".js");
  std::vector<std::string_view> views(keys.begin(), keys.end());
  AssetHashBuild h = buildAssetHash(views);
  std::vector<bool> seen(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::int16_t slot = h.slots[assetKeyHash(h.seed, keys[i]) & (h.slots.size() - 1)];
    ASSERT_EQ(slot, static_cast<std::int16_t>(i));
  }
}

TEST(AssetTable, BuiltTableHoldsTheMainPageAndDecodesEveryEntry) {
  AssetTable table = embeddedAssetTable();
  auto main = table.serve("/");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->key, "/index.html");
  EXPECT_EQ(main->content_type, "text/html");
  EXPECT_EQ(table.all().size(), table.size());
  for (const auto& e : table.entries()) {
    EXPECT_EQ(e.key.front(), '/');
    EXPECT_TRUE(table.get(e.key)) << e.key;
  }
  ASSERT_FALSE(table.scriptHashes("/index.html").empty());
  for (const std::string& h : table.scriptHashes("/index.html")) {
    EXPECT_EQ(h.size(), 53u);
    EXPECT_EQ(h.substr(0, 8), "'sha256-");
  }
}

}  // namespace
}  // namespace qv
