#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "frame/page_api_js.h"
#include "frame/uri_rules.h"
#include "frame/win32/com_handler.h"
#include "frame/win32/explorer.h"
#include "frame/win32/runtime.h"
#include "frame/win32/win32_host.h"
#include "frame/win32/win32_text.h"

namespace qv::frame::win32 {

using namespace wv2;

namespace {

constexpr const wchar_t* kWindowClass = L"QuorvaneWindow";
constexpr const wchar_t* kHostClass = L"QuorvaneHost";
constexpr UINT kFirstTurn = WM_APP + 1;

}  // namespace

std::string hresultText(HRESULT hr) { return systemErrorText(static_cast<int>(hr)); }

bool Win32Host::init(std::string* error) {
  // The process asks for no DPI awareness, in code as in the manifest: the
  // system scales its windows, and every size here is at 96 dpi.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(hr)) {
    *error = "COM could not be started: " + hresultText(hr);
    return false;
  }
  auto create = findRuntime(error);
  if (!create) return false;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Host::windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc)) {
    *error = "the window class could not be registered: " + systemErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  WNDCLASSEXW hc{};
  hc.cbSize = sizeof hc;
  hc.lpfnWndProc = &Win32Host::hostProc;
  hc.hInstance = wc.hInstance;
  hc.lpszClassName = kHostClass;
  RegisterClassExW(&hc);
  host_window_ = CreateWindowExW(0, kHostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
  if (!host_window_) {
    *error = "the frame's message window could not be created: " + systemErrorText(static_cast<int>(GetLastError()));
    return false;
  }

  // Web-view data, local storage included, in a folder named by the
  // application identifier in the user's local application-data folder.
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
    *error = "the local application-data folder is unknown";
    return false;
  }
  std::wstring data = std::wstring(local) + L"\\" + wideFromUtf8(context.identifier);
  CoTaskMemFree(local);

  // The environment arrives through the message loop; start-up waits for it.
  HRESULT result = E_PENDING;
  auto* done = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
      [this, &result](HRESULT code, ICoreWebView2Environment* env) -> HRESULT {
        result = code;
        if (SUCCEEDED(code) && env) {
          env->AddRef();
          env_ = env;
        } else if (SUCCEEDED(code)) {
          result = E_FAIL;
        }
        return S_OK;
      });
  ICoreWebView2EnvironmentOptions* options = newEnvironmentOptions();
  hr = create(true, 0, data.c_str(), options, done);
  options->Release();
  done->Release();
  if (FAILED(hr)) {
    *error = "the WebView2 environment could not be created: " + hresultText(hr);
    return false;
  }
  MSG msg;
  while (result == E_PENDING && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (FAILED(result) || !env_) {
    *error = "the WebView2 environment could not be created: " + hresultText(result);
    return false;
  }
  CoString version;
  if (SUCCEEDED(env_->get_BrowserVersionString(version.put())) && version.p) browser_version_ = utf8FromWide(version.p);
  return true;
}

void Win32Host::scheduleFirstTurn() { PostMessageW(host_window_, kFirstTurn, 0, 0); }

void Win32Host::runLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::optional<std::string> Win32Host::createWindow(const WindowConfig& cfg) {
  // Checked by the bridge, which opens every window.
  auto w = std::make_unique<Win32Window>(this, cfg);
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!cfg.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  Win32Window* raw = w.get();
  w->hwnd = CreateWindowExW(0, kWindowClass, wideFromUtf8(shownTitle(cfg.title)).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), raw);
  if (!w->hwnd) return "the window could not be created: " + systemErrorText(static_cast<int>(GetLastError()));
  windows.emplace(cfg.label, std::move(w));
  // Sized now that its monitor, and with it its DPI, is known.
  SIZE outer = raw->outerFor(cfg.width, cfg.height);
  SetWindowPos(raw->hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (cfg.center) raw->center();
  if (cfg.visible) ShowWindow(raw->hwnd, SW_SHOWNORMAL);

  std::string label = cfg.label;
  auto* done = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
      [this, label](HRESULT code, ICoreWebView2Controller* controller) -> HRESULT {
        auto it = windows.find(label);
        if (it == windows.end()) return S_OK;  // closed meanwhile
        if (FAILED(code) || !controller) {
          std::string text = "the web view of window `" + label + "` could not be created: " + hresultText(code);
          if (label == "main" && it->second->config.create_at_startup) failStartup("failed to set up the application: " + text);
          DestroyWindow(it->second->hwnd);
          return S_OK;
        }
        attachWebview(*it->second, controller);
        return S_OK;
      });
  HRESULT hr = env_->CreateCoreWebView2Controller(raw->hwnd, done);
  done->Release();
  if (FAILED(hr)) {
    DestroyWindow(raw->hwnd);
    return "the web view could not be created: " + hresultText(hr);
  }
  return std::nullopt;
}

void Win32Host::attachWebview(Win32Window& w, ICoreWebView2Controller* controller) {
  controller->AddRef();
  w.controller = controller;
  if (FAILED(controller->get_CoreWebView2(&w.webview)) || !w.webview) {
    if (w.label() == "main") failStartup("failed to set up the application: the web view of window `main` has no page");
    DestroyWindow(w.hwnd);
    return;
  }
  w.fitView();
  controller->put_IsVisible(TRUE);

  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(w.webview->get_Settings(settings.put())) && settings) {
    settings->put_IsScriptEnabled(w.config.javascript);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDevToolsEnabled(w.config.devtools);
    // Page zoom by keys and wheel stays off, as in the GTK frame.
    settings->put_IsZoomControlEnabled(FALSE);
    // The pages reach the host through the bridge alone.
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    // The web view's own menu (Back, Refresh, Print, in the system's
    // language) and its browser keys (F5 and Ctrl+R reload, Ctrl+P, Ctrl+F,
    // zoom) would throw away a window's work or reach past the frame; the
    // editing keys in text fields stay.
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    Com<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings->QueryInterface(ICoreWebView2Settings3::kIid, reinterpret_cast<void**>(settings3.put()))) &&
        settings3)
      settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }

  std::string label = w.label();
  EventToken token{};
  auto* nav = makeHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
      [this, label](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        CoString uri;
        args->get_Uri(uri.put());
        std::string address = uri.p ? utf8FromWide(uri.p) : std::string();
        if (!navigationAllowed(address)) return args->put_Cancel(TRUE);
        bridge.documentStarted(label);  // a new document starts with no listeners
        return S_OK;
      });
  w.webview->add_NavigationStarting(nav, &token);
  nav->Release();
  // No subframe loads anything but the empty document (about:srcdoc would
  // run markup a page builds as a document of its own).
  auto* frame_nav =
      makeHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            CoString uri;
            args->get_Uri(uri.put());
            std::wstring address = uri.p ? uri.p : L"";
            if (address != L"about:blank") args->put_Cancel(TRUE);
            return S_OK;
          });
  w.webview->add_FrameNavigationStarting(frame_nav, &token);
  frame_nav->Release();
  // Pages open windows through the frame's facility, never by themselves.
  auto* popup =
      makeHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT { return args->put_Handled(TRUE); });
  w.webview->add_NewWindowRequested(popup, &token);
  popup->Release();
  // When the page's process ends, the window loads its page again as a
  // reload would: "main" starts from its stored settings, an editor or a
  // preview asks its owner again. Nothing else ends. A page that is only
  // unresponsive may be busy with a large export, and is left alone.
  auto* failed =
      makeHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          [this, label](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            int kind = -1;
            if (FAILED(args->get_ProcessFailedKind(&kind)) || kind != kProcessFailedKindRenderProcessExited)
              return S_OK;
            auto it = windows.find(label);
            if (it != windows.end()) it->second->loadPage();
            return S_OK;
          });
  w.webview->add_ProcessFailed(failed, &token);
  failed->Release();
  auto* message =
      makeHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
          [this, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            auto it = windows.find(label);
            if (it != windows.end()) onMessage(*it->second, args);
            return S_OK;
          });
  w.webview->add_WebMessageReceived(message, &token);
  message->Release();
  auto* resource = makeHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebResourceRequestedEventArgs*>(
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        serve(args);
        return S_OK;
      });
  w.webview->add_WebResourceRequested(resource, &token);
  resource->Release();
  w.webview->AddWebResourceRequestedFilter((wideFromUtf8(kOrigin) + L"/*").c_str(), kWebResourceContextAll);

  // The page API, in the application's own top-level documents only. The
  // script is fixed for the web view, so its secret is the window's for this
  // run; WebView2 itself passes on only the top-level document's messages and
  // names their sender.
  std::string script = std::string("if(window===window.top&&location.origin===") + jsonText(kOrigin) + "){\n" +
                       kPageApiJs + "\n" + pageApiStart(w.label(), false) + "\n}";
  auto* added = makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  w.webview->AddScriptToExecuteOnDocumentCreated(wideFromUtf8(script).c_str(), added);
  added->Release();

  w.loadPage();
}

void Win32Window::loadPage() {
  if (!webview) return;
  auto address = pageAddress(config.url);
  webview->Navigate(wideFromUtf8(address ? *address : std::string(kOrigin) + "/index.html").c_str());
}

void Win32Host::closed(Win32Window& w) {
  if (w.controller) {
    w.controller->Close();
    if (w.webview) w.webview->Release();
    w.controller->Release();
  }
  windowClosed(std::string(w.label()));  // w is gone from here on
}

LRESULT CALLBACK Win32Host::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  void* data = reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!data) return DefWindowProcW(hwnd, msg, wp, lp);
  auto* w = static_cast<Win32Window*>(data);
  switch (msg) {
    case WM_SIZE:
      w->fitView();
      return 0;
    case WM_MOVE:
      if (w->controller) w->controller->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      if (w->controller) w->controller->MoveFocus(kMoveFocusReasonProgrammatic);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      if (w->config.min_width || w->config.min_height) {
        SIZE outer = w->outerFor(w->config.min_width.value_or(1), w->config.min_height.value_or(1));
        if (w->config.min_width) mm->ptMinTrackSize.x = outer.cx;
        if (w->config.min_height) mm->ptMinTrackSize.y = outer.cy;
      }
      return 0;
    }
    case WM_DESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      w->host->closed(*w);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Win32Host::hostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  } else if (msg == kFirstTurn) {
    if (auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) host->start();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void Win32Window::postEvent(const std::string& message_text) {
  if (webview) webview->PostWebMessageAsJson(wideFromUtf8(message_text).c_str());
}

void Win32Window::showTitle(std::string_view shown) {
  SetWindowTextW(hwnd, wideFromUtf8(shown).c_str());
}

}  // namespace qv::frame::win32

namespace qv::frame {

std::unique_ptr<Application> Builder::build(AppContext context, std::string* error) {
  return startHost<win32::Win32Host>(std::move(context), error);
}

std::optional<std::string> openWithDefaultHandler(const std::string& uri) {
  // "explorer.exe" hands the address to the default browser. Named by its
  // full path, so neither the current folder nor PATH can supply another
  // program; no console window; its standard handles are ours, no pipes;
  // nothing waits for it.
  DWORD error = 0;
  std::optional<std::wstring> program = win32::explorerProgram(&error);
  if (!program) return systemErrorText(static_cast<int>(error));
  std::wstring command = win32::explorerCommandLine(*program, wideFromUtf8(uri));
  if (auto failed = win32::startWithStandardHandles(*program, std::move(command), CREATE_NO_WINDOW))
    return systemErrorText(static_cast<int>(*failed));
  return std::nullopt;
}

}  // namespace qv::frame
