/*
 * Tests the frame's URI rules. They decide which request addresses belong to the app's own origin
 * and what path they carry, and how page URLs for new windows resolve inside that origin. They
 * also decide which navigations pass, the character rules for window labels and event names, and
 * the case-blind file pattern built from an extension.
 */
#include <gtest/gtest.h>

#include "frame/uri_rules.h"

namespace qv::frame {
namespace {

// Scheme and host match without regard to case. A port, a user part, another host or a single
// slash after the scheme gives nothing. A missing path becomes "/", and query and fragment are
// kept as given.
TEST(FrameRules, OwnOriginAddresses) {
  const std::pair<const char*, const char*> rows[] = {
      {"quorvane://localhost/index.html", "/index.html"},
      {"quorvane://localhost", "/"},
      {"quorvane://localhost/", "/"},
      {"quorvane://localhost?x=1", "/?x=1"},
      {"quorvane://localhost/editor.html?token=a&mode=new#f", "/editor.html?token=a&mode=new#f"},
      {"QUORVANE://LOCALHOST/a", "/a"},
      {"quorvane://localhost:80/a", nullptr},
      {"quorvane://user@localhost/a", nullptr},
      {"quorvane://other/a", nullptr},
      {"quorvane://localhost.evil/a", nullptr},
      {"quorvane:/localhost/a", nullptr},
      {"https://localhost/index.html", nullptr},
      {"file:///etc/passwd", nullptr},
      {"about:blank", nullptr},
      {"index.html", nullptr},
  };
  for (auto [uri, path] : rows) {
    auto got = own_request_path(uri);
    if (path) EXPECT_EQ(got, std::string(path)) << uri;
    else EXPECT_FALSE(got) << uri;
  }
}

TEST(FrameRules, PagesOfNewWindowsStayInTheOrigin) {
  // Relative and root-relative URLs land under the own origin, an empty one at its root. Any other
  // scheme, the own scheme with another host, and a "//" or backslash-led address are refused. A
  // foreign URL inside the query is not inspected.
  const std::pair<const char*, const char*> rows[] = {
      {"editor.html?token=t&language=en&owner=o&mode=new", "quorvane://localhost/editor.html?token=t&language=en&owner=o&mode=new"},
      {"/preview.html?token=t", "quorvane://localhost/preview.html?token=t"},
      {"index.html?next=https://elsewhere/", "quorvane://localhost/index.html?next=https://elsewhere/"},
      {"quorvane://localhost/editor.html", "quorvane://localhost/editor.html"},
      {"", "quorvane://localhost/"},
      {"https://example.com/", nullptr},
      {"http://localhost:1420/", nullptr},
      {"//example.com/x", nullptr},
      {"\\\\example.com\\x", nullptr},
      {"javascript:alert(1)", nullptr},
      {"data:text/html,<p>x</p>", nullptr},
      {"file:///etc/passwd", nullptr},
      {"quorvane://other/editor.html", nullptr},
  };
  for (auto [url, address] : rows) {
    auto got = page_address(url);
    if (address) EXPECT_EQ(got, std::string(address)) << url;
    else EXPECT_FALSE(got) << url;
  }
}

TEST(FrameRules, NavigationLabelsAndEventNames) {
  EXPECT_TRUE(navigation_allowed("quorvane://localhost/editor.html?x"));
  EXPECT_TRUE(navigation_allowed("about:blank"));
  EXPECT_FALSE(navigation_allowed("https://example.com/"));
  EXPECT_FALSE(navigation_allowed("file:///tmp/dropped.xlsx"));
  EXPECT_FALSE(navigation_allowed("data:text/html,x"));
  // Of the about: pages, only about:blank passes.
  EXPECT_FALSE(navigation_allowed("about:config"));
  EXPECT_FALSE(navigation_allowed("about:srcdoc"));
  EXPECT_FALSE(navigation_allowed("blob:quorvane://localhost/1b4e28ba"));

  // Both checks accept and reject the same sets here: letters, digits, '-', '_', '/' and ':' pass,
  // while empty, space, tab, '.', ';' and non-ASCII letters fail.
  for (const char* ok : {"main", "rack-editor-1b4e28ba-2fa1-41d2-883f-0016d3cca427", "a/b:c_d", "rack-language-change"}) {
    EXPECT_TRUE(valid_label(ok)) << ok;
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  }
  for (const char* bad : {"", "has space", "dot.ted", "中文", "tab\t", "semi;colon"}) {
    EXPECT_FALSE(valid_label(bad)) << bad;
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
  // The result starts with "*.". Each letter becomes a two-case bracket and '*' is bracketed so it
  // stays literal, while other characters such as digits pass unchanged.
  EXPECT_EQ(case_blind_pattern("xlsx"), "*.[xX][lL][sS][xX]");
  EXPECT_EQ(case_blind_pattern("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(case_blind_pattern("a*1"), "*.[aA][*]1");
}

}  // namespace
}  // namespace qv::frame
