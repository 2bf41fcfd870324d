/*
 * Table-driven tests of the window-label matcher, the pattern check, the capability table built by
 * HostCapability::make, and RuntimeAuthority::check. check judges each call by facility name,
 * window label and whether the page comes from the app's own origin. The table tests pin exact
 * counts and order, so adding or removing one entry breaks them. check must return no value to
 * allow a call and a non-empty refusal text to deny it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "config/app_config.h"
#include "config/capability.h"

namespace qv {
namespace {

// Matching is case-sensitive and spans the whole label. Each '*' takes any run of characters, even
// none, so "rack-editor-*" accepts the bare "rack-editor-" but not "rack-editor", and "*-end"
// accepts "x-end-end" by letting the star take "x-end".
TEST(Capability, LabelMatcherIsWholeLabelShellStyle) {
  struct Row {
    const char* pattern;
    const char* label;
    bool match;
  };
  const Row rows[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"rack-editor-*", "rack-editor-", true},
      {"rack-editor-*", "rack-editor-1b4e28ba-2fa1-41d2-883f-0016d3cca427", true},
      {"rack-editor-*", "rack-editor", false},
      {"rack-editor-*", "Rack-editor-x", false},
      {"rack-editor-*", "xrack-editor-x", false},
      {"rack-preview-*", "rack-preview-abc", true},
      {"rack-preview-*", "rack-previewabc", false},
      {"*", "", true},
      {"*", "anything", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"a**", "a", true},
      {"*-end", "x-end-end", true},
      {"*-end", "x-end-ends", false},
  };
  for (const Row& r : rows) EXPECT_EQ(labelMatches(r.pattern, r.label), r.match) << r.pattern << " / " << r.label;
}

// A pattern is refused when it is empty or when it holds a space or '['.
TEST(Capability, PatternsCompile) {
  EXPECT_TRUE(labelPatternCompiles("main"));
  EXPECT_TRUE(labelPatternCompiles("rack-editor-*"));
  EXPECT_FALSE(labelPatternCompiles(""));
  EXPECT_FALSE(labelPatternCompiles("rack editor"));
  EXPECT_FALSE(labelPatternCompiles("rack-[a]"));
}

TEST(Capability, TableHoldsTheDefaultSetsAndThreeGrants) {
  HostCapability c = HostCapability::make();
  EXPECT_EQ(c.windows, (std::vector<std::string>{"main", "rack-editor-*", "rack-preview-*"}));
  // The ten group counts below add up to this total (8+1+4+5+22+8+1+12+5+29 = 95), so a new entry
  // must also move its group's count.
  EXPECT_EQ(c.commands.size(), 95u);
  // Entries are ordered by facility in plain string order, so a new entry has to go in its sorted
  // place.
  EXPECT_TRUE(std::is_sorted(c.commands.begin(), c.commands.end(),
                             [](const CapabilityEntry& a, const CapabilityEntry& b) { return a.facility < b.facility; }));
  std::vector<std::string> grants;
  for (const auto& e : c.commands)
    if (e.grant) grants.push_back(e.facility);
  // Only these three entries carry grant, and they are collected in table order.
  EXPECT_EQ(grants, (std::vector<std::string>{"dialog:save", "webview:create_webview_window", "window:set_title"}));
  auto count = [&](std::string_view group) {
    return std::count_if(c.commands.begin(), c.commands.end(),
                         [&](const CapabilityEntry& e) { return e.facility.rfind(group, 0) == 0; });
  };
  EXPECT_EQ(count("app:"), 8);
  EXPECT_EQ(count("dialog:"), 1);
  EXPECT_EQ(count("event:"), 4);
  EXPECT_EQ(count("image:"), 5);
  EXPECT_EQ(count("menu:"), 22);
  EXPECT_EQ(count("path:"), 8);
  EXPECT_EQ(count("resources:"), 1);
  EXPECT_EQ(count("tray:"), 12);
  EXPECT_EQ(count("webview:"), 5);
  EXPECT_EQ(count("window:"), 29);
}

// Every facility in the table passes, not only the three with grant set: window:title and each
// event: entry in the rows are allowed too.
TEST(Capability, ChecksByFacilityLabelAndOrigin) {
  RuntimeAuthority authority(HostCapability::make());
  const char* editor = "rack-editor-1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  const char* preview = "rack-preview-1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  struct Row {
    const char* facility;
    const char* label;
    bool own;
    bool allowed;
  };
  const Row rows[] = {
      // What the pages use, in every kind of window.
      {"window:set_title", "main", true, true},
      {"window:set_title", editor, true, true},
      {"window:set_title", preview, true, true},
      {"window:set_title", "rack-editor-", true, true},
      {"dialog:save", "main", true, true},
      {"dialog:save", editor, true, true},
      {"dialog:save", "rack-editor-", true, true},
      {"event:emit", preview, true, true},
      {"event:emit_to", "main", true, true},
      {"event:listen", editor, true, true},
      {"event:unlisten", "main", true, true},
      {"webview:create_webview_window", "main", true, true},
      {"window:title", "main", true, true},
      // Labels outside the three patterns get nothing.
      {"window:set_title", "Main", true, false},
      {"window:set_title", "main-2", true, false},
      {"dialog:save", "rack-editor", true, false},
      {"dialog:save", "rack-preview", true, false},
      {"event:emit", "automation-1", true, false},
      {"event:emit", "", true, false},
      // Facilities outside the table are refused in window "main".
      {"dialog:open", "main", true, false},
      {"dialog:message", "main", true, false},
      {"dialog:ask", "main", true, false},
      {"window:close", "main", true, false},
      {"window:set_position", "main", true, false},
      {"window:set_size", "main", true, false},
      {"window:destroy", "main", true, false},
      {"webview:print", "main", true, false},
      {"Window:set_title", "main", true, false},
      {"window:set_title ", "main", true, false},
      // Pages of any other origin get nothing.
      {"window:set_title", "main", false, false},
      {"event:emit", editor, false, false},
      // The application's own commands stand outside the capability.
      {"save_export", "main", true, true},
      {"save_export", "any-label", true, true},
      {"open_download", preview, true, true},
      {"open_download", "", false, true},
  };
  // Passing false for own is refused even where the same facility and label pass with true.
  // save_export and open_download pass for any label, including an empty one, and for a foreign
  // origin.
  for (const Row& r : rows) {
    auto refusal = authority.check(r.facility, r.label, r.own);
    EXPECT_EQ(!refusal.has_value(), r.allowed) << r.facility << " in " << r.label;
    // A refusal must carry text, so an empty string never serves as a denial.
    if (refusal) {
      EXPECT_FALSE(refusal->empty());
    }
  }
}

}  // namespace
}  // namespace qv
