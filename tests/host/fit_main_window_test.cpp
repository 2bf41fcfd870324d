/*
 * Drives fit_main_window against a fake app and window that record each call, checking the size it
 * picks from the monitor and that every failure is swallowed. A successful run always queries the
 * monitor, then sets the inner size, then centers.
 */
#include <gtest/gtest.h>

#include "lib/fit_main_window.h"

namespace qv {
namespace {

// Records each call name in calls and keeps the last size set; each *_fails flag makes its call
// report failure.
struct FakeWindow : frame::Window {
  std::string name = "main";
  std::optional<frame::Monitor> monitor;
  bool monitor_fails = false, size_fails = false, center_fails = false;
  std::vector<std::string> calls;
  double width = 0, height = 0;

  const std::string& label() const override { return name; }
  std::optional<frame::Monitor> currentMonitor(bool* failed) override {
    calls.push_back("monitor");
    *failed = monitor_fails;
    return monitor_fails ? std::nullopt : monitor;
  }
  bool setInnerSize(double w, double h) override {
    calls.push_back("size");
    width = w;
    height = h;
    return !size_fails;
  }
  bool center() override {
    calls.push_back("center");
    return !center_fails;
  }
};

struct FakeApp : frame::App {
  FakeWindow* main = nullptr;
  // Only the label "main" resolves, and it resolves to null until main is set.
  frame::Window* window(std::string_view label) override { return label == "main" ? main : nullptr; }
};

frame::Monitor monitor(double w, double h, double scale) {
  frame::Monitor m;
  m.width = w;
  m.height = h;
  m.scale_factor = scale;
  return m;
}

TEST(FitMainWindow, WorkedRows) {
  struct Row {
    double w, h, scale, want_w, want_h;
  };
  const Row rows[] = {
      {1920, 1080, 1, 980, 680},  {1366, 768, 1, 980, 668},  {1920, 1080, 1.5, 980, 620},
      {1280, 720, 1.25, 944, 476}, {1920, 1080, 3, 560, 280}, {800, 600, 2, 320, 280},
      {300, 200, 1, 320, 280},     {1000, 700, 1, 920, 600},  {1366, 768, 1.1, 980, 598.1818181818182},
  };
  for (const Row& r : rows) {
    FakeWindow win;
    win.monitor = monitor(r.w, r.h, r.scale);
    FakeApp app;
    app.main = &win;
    fit_main_window(app);
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + "@" + std::to_string(r.scale));
    EXPECT_EQ(win.calls, (std::vector<std::string>{"monitor", "size", "center"}));
    EXPECT_DOUBLE_EQ(win.width, r.want_w);
    EXPECT_DOUBLE_EQ(win.height, r.want_h);
  }
}

TEST(FitMainWindow, FailuresAreDropped) {
  FakeApp none;
  fit_main_window(none);  // no window "main": nothing happens

  FakeWindow no_monitor;
  FakeApp a;
  a.main = &no_monitor;
  fit_main_window(a);
  // A nullopt monitor with no reported failure stops right after the query, just as a reported
  // failure does below.
  EXPECT_EQ(no_monitor.calls, std::vector<std::string>{"monitor"});

  FakeWindow failing;
  failing.monitor = monitor(1920, 1080, 1);
  failing.monitor_fails = true;
  a.main = &failing;
  fit_main_window(a);
  EXPECT_EQ(failing.calls, std::vector<std::string>{"monitor"});

  FakeWindow size_fails;
  size_fails.monitor = monitor(1920, 1080, 1);
  size_fails.size_fails = true;
  size_fails.center_fails = true;
  a.main = &size_fails;
  fit_main_window(a);
  // A failed resize still goes on to center.
  EXPECT_EQ(size_fails.calls, (std::vector<std::string>{"monitor", "size", "center"}));
}

}  // namespace
}  // namespace qv
