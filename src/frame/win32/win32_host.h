// The Win32 + WebView2 backend of the frame: a top-level window per page with
// a WebView2 controller in it, the embedded files served under the fixed
// http origin through WebResourceRequested, the page API injected at
// document creation and carried by web messages, navigation off the origin
// and new windows refused, titles and the save dialog. The process is not
// DPI-aware: the system scales its windows. What every backend shares is in
// frame/host.h and frame/bridge.h; the backend's files are split by concern:
//   win32_windows.cpp  the loop, windows and web views, navigation policy
//   win32_serve.cpp    the embedded files and page messages
//   win32_dialog.cpp   geometry (monitor, size, centring) and the save dialog
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "frame/host.h"
#include "frame/win32/runtime.h"

namespace qv::frame::win32 {

std::string hresultText(HRESULT hr);

class Win32Host;

class Win32Window : public HostWindow {
 public:
  Win32Window(Win32Host* owner, const WindowConfig& cfg) : HostWindow(cfg.label, cfg.title), host(owner), config(cfg) {}

  Win32Host* host;
  WindowConfig config;
  HWND hwnd = nullptr;
  wv2::ICoreWebView2Controller* controller = nullptr;
  wv2::ICoreWebView2* webview = nullptr;

  UINT dpi() const;
  double scaleFactor() const override { return dpi() / 96.0; }
  std::optional<Monitor> currentMonitor(bool* failed) override;
  // Outer size for a content area of the given logical size, at this window's DPI.
  SIZE outerFor(double width, double height) const;
  bool setInnerSize(double width, double height) override;
  bool center() override;
  void postEvent(const std::string& message_text) override;
  void saveDialog(const SaveDialogRequest& request, PageReply reply) override;
  std::pair<int, int> innerSize() const override;
  std::pair<int, int> outerSize() const override;
  // The web view fills the content area.
  void fitView();
  // Navigates the web view to the window's own page.
  void loadPage();

 protected:
  void showTitle(std::string_view shown) override;

 private:
  DWORD style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
  DWORD exStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)); }
};

class Win32Host : public WindowTableHost<Win32Window> {
 public:
  using WindowTableHost::WindowTableHost;

  bool init(std::string* error);
  std::optional<std::string> createWindow(const WindowConfig& cfg) override;
  std::string frameVersion() const override { return browser_version_; }

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK hostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 protected:
  void scheduleFirstTurn() override;
  void runLoop() override;
  void quitLoop() override { PostQuitMessage(0); }

 private:
  void attachWebview(Win32Window& w, wv2::ICoreWebView2Controller* controller);
  void serve(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  void onMessage(Win32Window& w, wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
  void closed(Win32Window& w);

  HWND host_window_ = nullptr;
  wv2::ICoreWebView2Environment* env_ = nullptr;
  std::string browser_version_;
};

}  // namespace qv::frame::win32
