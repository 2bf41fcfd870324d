// The lifecycle every backend shares: the start-up windows and step on the
// loop's first turn (status 101 if they fail), the end of the process when
// the last window has closed (status 0), the page API's start call, the
// files served under the origin and a page's call handed to the bridge. A
// backend derives from WindowTableHost and supplies only its primitives: the
// event loop, windows with their web views, injecting a script, posting a
// message, serving a request, navigation decisions, titles, the dialog and
// the monitor.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/wtf8.h"

namespace qv::frame {

// What a window's caption shows of a title: its first kShownTitleUnits
// UTF-16 code units, cut between code points. A caption shows a line at most,
// while a page's title may be as long as its memory allows, and the window
// system refuses a text past its request size (X with an error that GDK, and
// wine's driver, answer by ending the program).
inline constexpr std::size_t kShownTitleUnits = 1024;
inline std::string_view shownTitle(std::string_view title) { return leadingUtf16Units(title, kShownTitleUnits); }

// A window as every backend keeps it: its label, and the title its page
// last set, given back as set (the system may show it otherwise).
class HostWindow : public BackendWindow {
 public:
  HostWindow(std::string label, std::string title) : label_(std::move(label)), title_(std::move(title)) {}
  const std::string& label() const final { return label_; }
  std::string title() const final { return title_; }
  void setTitle(const std::string& title) final {
    title_ = title;
    showTitle(shownTitle(title));
  }

 protected:
  // The backend's primitive: `shown` in the window's caption; a system that
  // refuses it leaves the caption as it was.
  virtual void showTitle(std::string_view shown) = 0;

 private:
  std::string label_;
  std::string title_;
};

class Host : public Application, public App, public Backend {
 public:
  Host(AppContext app_context, CommandHandler handler, StartupStep startup_step, bool dialogs)
      : context(std::move(app_context)),
        bridge(context, std::move(handler), dialogs, *this),
        step(std::move(startup_step)) {}

  Window* window(std::string_view label) override { return findWindow(std::string(label)); }
  // Starts on the loop's first turn and runs it until the last window has
  // closed; then status 0.
  [[noreturn]] void run() override;

 protected:
  // The backend's event loop: start() is called on its first turn; runLoop
  // returns once quitLoop has been called.
  virtual void scheduleFirstTurn() = 0;
  virtual void runLoop() = 0;
  virtual void quitLoop() = 0;
  // Forgets the window of that label; whether any window is left.
  virtual bool eraseWindow(const std::string& label) = 0;

  // Opens the start-up windows and runs the start-up step, once (a driver
  // may need the windows before the loop's first turn); a failure ends the
  // process with status 101.
  void start();
  // A window is gone: the bridge forgets it, and the loop ends with the last.
  void windowClosed(const std::string& label);
  // The script that starts the page API of the window's next document: its
  // label and a fresh secret, and how to upload when its pages can post to
  // the application's scheme.
  std::string pageApiStart(const std::string& label, bool uploads);
  // The same with the secret that the backend got for that document.
  std::string pageApiStart(const std::string& label, const std::string& secret, bool uploads);
  // The embedded file a request of the application's own origin names.
  std::optional<AssetTable::Served> servedFile(std::string_view uri) const;
  // A page's message, from the document at `page_address`, handed to the
  // bridge; a failure of the frame rejects the call instead of escaping.
  void receive(BackendWindow& from, std::string_view page_address, RawMessage raw, const PageReply& reply);

  AppContext context;
  Bridge bridge;
  StartupStep step;

 private:
  bool started_ = false;
};

// A host whose windows are records of type Rec held by label: the lookups
// every backend answers alike.
template <class Rec>
class WindowTableHost : public Host {
 public:
  using Host::Host;
  BackendWindow* findWindow(const std::string& label) override { return find(label); }
  std::vector<std::string> windowLabels() const override {
    std::vector<std::string> out;
    for (auto& [label, w] : windows) out.push_back(label);
    return out;
  }

 protected:
  Rec* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  bool eraseWindow(const std::string& label) override {
    windows.erase(label);
    return !windows.empty();
  }

  std::map<std::string, std::unique_ptr<Rec>> windows;
};

}  // namespace qv::frame
