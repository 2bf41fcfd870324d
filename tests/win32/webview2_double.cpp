// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll: it
// exports the runtime's environment-creation entry point and implements the
// interfaces the frame declares, behaving as a page would. It writes what
// happened, one line per fact, to the file named by QV_DOUBLE_LOG, and plays
// the page's part from the steps in the file named by QV_DOUBLE_SCRIPT:
//   <window number> <action> [argument]   (window 0 is the first created)
// actions: request URL, message JSON, message-from SOURCE JSON, navigate URL,
// frame-navigate URL, frame-document URL, newwindow URL, process-failed KIND,
// settings, title, title-length, client, close.
// In a message, @SECRET@ stands for the document's secret and @TEXT*N@ for
// N copies of TEXT (a page's very long strings, without a file that long).
// Each document, top-level or a subframe's, is written with the scripts that
// run in it to the folder named by QV_DOUBLE_DOCUMENTS, for a script engine
// to run them as that document would. The save dialog is a stand-in too
// (see SaveDialog below).
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/win32/webview2.h"

using namespace qv::wv2;
using Json = nlohmann::json;

namespace {

// Converts in two passes: the first call, with no buffer, returns the UTF-8 byte count, and the
// second fills a string of exactly that size. An empty view returns early, so the API is never
// asked to convert zero characters.
std::string utf8(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}
// The same two-pass conversion in the other direction: the first call counts wide characters and
// the second writes them.
std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}
// Allocates with CoTaskMemAlloc, so the receiving COM caller frees the string with CoTaskMemFree.
// The size counts the terminating null, which is copied too.
LPWSTR co_string(std::string_view s) {
  std::wstring w = wide(s);
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  memcpy(p, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
  return p;
}
// Gives an empty string when the variable is unset or its value does not fit. For a value that is
// too long, GetEnvironmentVariableA returns the size it needs, which is at least the buffer size,
// so the check fails.
std::string env(const char* name) {
  char buf[2048];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  return n && n < sizeof buf ? std::string(buf, n) : std::string();
}
// A variable holding a path that may be outside the code page (Chinese folders).
std::wstring wide_env(const wchar_t* name) {
  wchar_t buf[2048];
  DWORD n = GetEnvironmentVariableW(name, buf, 2048);
  return n && n < 2048 ? std::wstring(buf, n) : std::wstring();
}

// The stream opens once, on the first call, in append mode, so earlier lines in the file are kept.
// Binary mode keeps "\n" from becoming CRLF. Flushing after each line keeps the file complete if
// the process ends abruptly. With QV_DOUBLE_LOG unset the path is empty, the open fails, and lines
// are dropped.
void record(const std::string& line) {
  static std::ofstream out(env("QV_DOUBLE_LOG"), std::ios::app | std::ios::binary);
  out << line << "\n";
  out.flush();
}

// Work runs on the host's own message loop, one task per timer tick.
std::deque<std::function<bool()>> tasks;  // false: not ready, try again later
// Runs at most one task per tick. A task that answers false goes to the back of the queue, so the
// others get their turn before it is retried: with [A, B] and A not ready, the queue becomes [B,
// A].
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
  if (tasks.empty()) return;
  auto task = std::move(tasks.front());
  tasks.pop_front();
  if (!task()) tasks.push_back(std::move(task));
}
// The timer is created once, on the first call, with no window. Its WM_TIMER messages go to the
// queue of the thread that made that first call, so every task runs on that thread's message loop,
// every 5 ms at best.
void later(std::function<bool()> task) {
  static UINT_PTR timer = SetTimer(nullptr, 0, 5, tick);
  (void)timer;
  tasks.push_back(std::move(task));
}

// Reference counting for a single interface. The count starts at 1, so whoever calls new owns that
// reference and must Release it. Only IUnknown and the interface's own kIid are answered.
template <typename I>
struct Obj : I {
  std::atomic<ULONG> refs{1};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, I::kIid)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs;
    if (!n) delete this;
    return n;
  }
  virtual ~Obj() = default;
};

// Defines each method the given list macro names as an override that returns E_NOTIMPL. The
// classes below replace only the methods the scripted page needs.
#define QV_STUB(name, params) \
  HRESULT STDMETHODCALLTYPE name params override { return E_NOTIMPL; }
struct EnvironmentStubs : Obj<ICoreWebView2Environment> { QV_WV2_ENVIRONMENT(QV_STUB) };
struct ControllerStubs : Obj<ICoreWebView2Controller> { QV_WV2_CONTROLLER(QV_STUB) };
struct WebViewStubs : Obj<ICoreWebView2> { QV_WV2_WEBVIEW(QV_STUB) };
struct SettingsStubs : Obj<ICoreWebView2Settings3> { QV_WV2_SETTINGS3(QV_STUB) };
struct NavArgsStubs : Obj<ICoreWebView2NavigationStartingEventArgs> { QV_WV2_NAVIGATION_ARGS(QV_STUB) };
struct NewWindowArgsStubs : Obj<ICoreWebView2NewWindowRequestedEventArgs> { QV_WV2_NEW_WINDOW_ARGS(QV_STUB) };
struct MessageArgsStubs : Obj<ICoreWebView2WebMessageReceivedEventArgs> { QV_WV2_MESSAGE_ARGS(QV_STUB) };
struct ResourceArgsStubs : Obj<ICoreWebView2WebResourceRequestedEventArgs> { QV_WV2_RESOURCE_ARGS(QV_STUB) };
struct RequestStubs : Obj<ICoreWebView2WebResourceRequest> { QV_WV2_REQUEST(QV_STUB) };
struct ProcessFailedArgsStubs : Obj<ICoreWebView2ProcessFailedEventArgs> { QV_WV2_PROCESS_FAILED_ARGS(QV_STUB) };

// Filled by Environment::CreateWebResourceResponse and read back by WebView::request to record
// what the frame served.
struct Response : Obj<ICoreWebView2WebResourceResponse> {
  int status = 0;
  std::string headers;
  std::vector<unsigned char> body;
};

// A web view's settings, starting from the runtime's defaults (all on); the
// same object answers as ICoreWebView2Settings and as its third version, as
// the runtime's does.
struct Settings : SettingsStubs {
  // Set to the owning view's tag when the view is created; it prefixes each "setting" record line.
  std::string name;
  // Kept in a std::map, so summary() lists the keys in alphabetical order, not in the order shown
  // here.
  std::map<std::string, bool> values = {{"script", true},       {"web-messages", true},   {"devtools", true},
                                        {"zoom", true},         {"host-objects", true},   {"status-bar", true},
                                        {"context-menus", true}, {"accelerator-keys", true}};
  // Any other interface id falls through to Obj, which answers IUnknown and the third version
  // itself.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, ICoreWebView2Settings::kIid)) {
      *out = static_cast<ICoreWebView2Settings3*>(this);  // the first version's slots lead the third's
      AddRef();
      return S_OK;
    }
    return SettingsStubs::QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return set("script", v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return set("web-messages", v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("devtools", v); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set("zoom", v); }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return set("host-objects", v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set("status-bar", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override { return set("context-menus", v); }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override { return set("accelerator-keys", v); }
  // Records every put, even one that leaves the value unchanged. Any nonzero BOOL counts as on.
  HRESULT set(const char* what, BOOL v) {
    values[what] = v != FALSE;
    record("setting " + name + " " + what + " " + (v ? "on" : "off"));
    return S_OK;
  }
  // Every setting as it stands now, in name order.
  std::string summary() const {
    // Each entry is prefixed with a space, giving " accelerator-keys on context-menus on …", ready
    // to append after a record prefix.
    std::string out;
    for (const auto& [what, on] : values) out += " " + what + (on ? " on" : " off");
    return out;
  }
};

// The frame's handler may set cancel. WebView::navigate reads it after the handler returns, to
// decide whether the document loads.
struct NavArgs : NavArgsStubs {
  std::string uri;
  bool cancel = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = co_string(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return *out = cancel, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { return cancel = v, S_OK; }
};
// The newwindow step reports "refused" only when the handler set Handled without supplying a
// window; every other combination counts as opened.
struct NewWindowArgs : NewWindowArgsStubs {
  std::string uri;
  bool handled = false, opened = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = co_string(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override { return opened = w != nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { return handled = v, S_OK; }
};
// Carries the sender's address and the message text, after post_from has expanded any
// placeholders.
struct MessageArgs : MessageArgsStubs {
  std::string source, json;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return *out = co_string(source), S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override { return *out = co_string(json), S_OK; }
};
// kind holds the number taken from the process-failed step's argument.
struct ProcessFailedArgs : ProcessFailedArgsStubs {
  int kind = 0;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* out) override { return *out = kind, S_OK; }
};
struct Request : RequestStubs {
  std::string uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = co_string(uri), S_OK; }
};
// Owns the request's creation reference and one reference to any response that is set; the
// destructor gives both back.
struct ResourceArgs : ResourceArgsStubs {
  Request* request = new Request;
  Response* response = nullptr;
  ~ResourceArgs() override {
    request->Release();
    if (response) response->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request->AddRef();
    return *out = request, S_OK;
  }
  // Releases the earlier response before taking the new one. The cast relies on the response
  // having been made by Environment::CreateWebResourceResponse.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    if (response) response->Release();
    response = static_cast<Response*>(r);
    if (response) response->AddRef();
    return S_OK;
  }
};

// The origin of an address: scheme, "://" and authority; none for about: and the like.
std::string origin_of(const std::string& uri) {
  std::size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return {};
  std::size_t end = uri.find_first_of("/?#", scheme + 3);
  return uri.substr(0, end);
}

// Writes one document with the scripts that run in it, for the script engine.
void write_document(int window, bool top, const std::string& uri, const std::string& origin,
                    const std::vector<std::string>& scripts) {
  static const std::wstring folder = wide_env(L"QV_DOUBLE_DOCUMENTS");
  static int count = 0;
  if (folder.empty()) return;
  Json doc = {{"window", window}, {"top", top}, {"url", uri}, {"origin", origin}, {"scripts", scripts}};
  wchar_t name[32];
  swprintf(name, 32, L"\\document-%03d.json", ++count);
  std::ofstream out((folder + name).c_str(), std::ios::binary);
  out << doc.dump();
}

bool wildcard(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') return wildcard(pattern.substr(1), text) || (!text.empty() && wildcard(pattern, text.substr(1)));
  return !text.empty() && pattern[0] == text[0] && wildcard(pattern.substr(1), text.substr(1));
}

struct WebView;
// A view's index here is its window number in script lines. Views are appended once and never
// removed.
std::vector<WebView*> views;  // in creation order

// A web view. Each event slot holds one reference to the single handler most recently added for
// that event.
struct WebView : WebViewStubs {
  HWND parent = nullptr;
  int number = 0;
  std::string source;
  std::vector<std::string> filters, scripts;
  ICoreWebView2NavigationStartingEventHandler *nav = nullptr, *frame_nav = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* popup = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* message = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* resource = nullptr;
  ICoreWebView2ProcessFailedEventHandler* failed = nullptr;
  // The view holds the creation reference of its settings.
  Settings* settings = new Settings;
  bool closed = false;
  // The events the current document asked to listen to.
  std::set<std::string> listening;

  std::string tag() const { return "window " + std::to_string(number); }

  // Goes through Settings::QueryInterface, so the caller gets its own reference, typed as the
  // first version.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    return settings->QueryInterface(ICoreWebView2Settings::kIid, reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return *out = co_string(source), S_OK; }
  // A later add replaces the earlier handler and releases it. Every token gets the value 1, since
  // each event has only one slot.
  template <typename H>
  static HRESULT keep(H*& slot, H* h, EventToken* token) {
    if (slot) slot->Release();
    slot = h;
    h->AddRef();
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventToken* t) override { return keep(nav, h, t); }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventToken* t) override { return keep(frame_nav, h, t); }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h, EventToken* t) override { return keep(popup, h, t); }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h, EventToken* t) override { return keep(message, h, t); }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventToken* t) override { return keep(resource, h, t); }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, EventToken* t) override { return keep(failed, h, t); }
  // Filters accumulate. The context is recorded but plays no part when request() matches an
  // address.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    filters.push_back(utf8(uri));
    record(tag() + " filter " + utf8(uri) + " context " + std::to_string(context));
    return S_OK;
  }
  // Scripts apply from the next document on: load() and frame-document hand over the whole list in
  // the order it was added. The completion handler runs before this call returns.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR js,
                                                                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
    scripts.push_back(utf8(js));
    if (h) h->Invoke(S_OK, L"1");
    return S_OK;
  }
  // Records every post. Only a JSON object with a string "event" is checked against what the
  // current document listens to.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    std::string text = utf8(json);
    record(tag() + " posted " + text);
    // An event reaches only a document that listens to it: one that never
    // asked (a new document, say, whose window's earlier one did) gets none.
    Json message = Json::parse(text, nullptr, false);
    if (message.is_object() && message.contains("event") && message["event"].is_string() &&
        !listening.count(message["event"].get<std::string>()))
      record(tag() + " event " + message["event"].get<std::string>() + " posted to a document that never listened to it");
    return S_OK;
  }
  // The load happens on a later tick, so this call returns before NavigationStarting reaches the
  // frame. The task keeps a raw pointer to this view.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    std::string address = utf8(uri);
    record(tag() + " navigate " + address);
    later([this, address] {
      if (navigate(address, false)) load(address);
      return true;
    });
    return S_OK;
  }

  // Asks the frame as the runtime would before a navigation; true when allowed.
  bool navigate(const std::string& uri, bool frame) {
    auto* args = new NavArgs;
    args->uri = uri;
    if (auto* h = frame ? frame_nav : nav) h->Invoke(this, args);
    bool allowed = !args->cancel;
    args->Release();
    record(tag() + (frame ? " frame-navigation " : " navigation ") + uri + (allowed ? " allowed" : " refused"));
    return allowed;
  }

  // A document or subresource request: answered by the frame when one of its
  // filters takes the address, otherwise it would go to the network.
  void request(const std::string& uri) {
    // One matching filter is enough. With matching filters but no handler, the request still
    // counts as going to the network.
    bool filtered = false;
    for (const std::string& f : filters) filtered |= wildcard(f, uri);
    if (!filtered || !resource) {
      record(tag() + " network " + uri);
      return;
    }
    auto* args = new ResourceArgs;
    args->request->uri = uri;
    resource->Invoke(this, args);
    if (!args->response) {
      record(tag() + " unanswered " + uri);
    } else {
      const Response& r = *args->response;
      std::string type;
      std::istringstream hs(r.headers);
      // Header lines are split at "\n" with any trailing "\r" dropped. The match is
      // case-sensitive, and the last Content-Type line wins.
      for (std::string line; std::getline(hs, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Content-Type: ", 0) == 0) type = line.substr(14);
      }
      // The first at most four body bytes as lowercase hex, up to eight characters plus a null.
      // Bytes 0x01 0xAB give "01ab".
      char head[16] = {};
      for (std::size_t i = 0; i < 4 && i < r.body.size(); ++i) snprintf(head + 2 * i, 3, "%02x", r.body[i]);
      record(tag() + " served " + uri + " " + std::to_string(r.status) + " " + type + " " + std::to_string(r.body.size()) +
             " " + head);
    }
    args->Release();
  }

  // source is set and listening cleared before anything else, so subscriptions from the window's
  // previous document do not carry over. The document is written out before its address is
  // requested.
  void load(const std::string& uri) {
    source = uri;
    listening.clear();
    write_document(number, true, uri, origin_of(uri), scripts);
    request(uri);
    // page-api is marked when a single script mentions both "chrome.webview" and
    // "location.origin"; init is marked when any script contains "__init(".
    bool api = false, init = false;
    for (const std::string& s : scripts) {
      api |= s.find("chrome.webview") != std::string::npos && s.find("location.origin") != std::string::npos;
      init |= s.find("__init(") != std::string::npos;
    }
    record(tag() + " document " + uri + " scripts " + std::to_string(scripts.size()) + (api ? " page-api" : "") +
           (init ? " init" : ""));
  }

  // The secret the frame handed this document's API, as a page's API knows it.
  std::string secret() const {
    // Takes the first script that has the key and returns the text up to the next double quote,
    // without unescaping. With no such script it returns empty, and @SECRET@ becomes empty.
    const std::string key = "\"secret\":\"";
    for (const std::string& js : scripts) {
      std::size_t at = js.find(key);
      if (at != std::string::npos) return js.substr(at + key.size(), js.find('"', at + key.size()) - at - key.size());
    }
    return {};
  }

  void post_from(const std::string& from, std::string json) {
    // Every @SECRET@ is replaced before the repeat markers are read.
    for (std::size_t at; (at = json.find("@SECRET@")) != std::string::npos;) json.replace(at, 8, secret());
    // "@ab*3@" becomes "ababab". An '@' with no "*digits@" after it, as in "a@b", is stepped over
    // and left as it is. The scan resumes after the inserted copies, so an '@' inside them is
    // never expanded again.
    for (std::size_t at = 0; (at = json.find('@', at)) != std::string::npos;) {
      std::size_t star = json.find('*', at), end = star == std::string::npos ? star : json.find('@', star);
      const std::string count = end == std::string::npos ? "" : json.substr(star + 1, end - star - 1);
      if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) {
        ++at;
        continue;
      }
      const std::string text = json.substr(at + 1, star - at - 1);
      std::string copies;
      for (unsigned long n = std::stoul(count); n; --n) copies += text;
      json.replace(at, end + 1 - at, copies);
      at += copies.size();
    }
    // What the document listens to, as its page API asks.
    Json sent = Json::parse(json, nullptr, false);
    // {"name":"event:listen","args":"{\"event\":\"saved\"}"} adds "saved", since the args are a
    // JSON string holding an object. This is noted even when the frame has no message handler.
    if (sent.is_object() && sent.value("name", Json()) == "event:listen" && sent.contains("args") && sent["args"].is_string()) {
      Json args = Json::parse(sent["args"].get<std::string>(), nullptr, false);
      if (args.is_object() && args.contains("event") && args["event"].is_string()) listening.insert(args["event"].get<std::string>());
    }
    auto* args = new MessageArgs;
    args->source = from;
    args->json = json;
    // Delivered synchronously; the frame's handler has run by the time the step ends.
    if (message) message->Invoke(this, args);
    args->Release();
  }
};

// Holds a raw pointer to its view without a reference. The view's creation reference, which is
// never released, keeps the view alive.
struct Controller : ControllerStubs {
  WebView* view = nullptr;
  RECT bounds{};
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override { return bounds = r, S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override { return *out = view->parent, S_OK; }
  // Only marks the view and records the fact; its handlers and its place in views stay.
  HRESULT STDMETHODCALLTYPE Close() override {
    view->closed = true;
    record(view->tag() + " closed");
    return S_OK;
  }
  // Gives the caller its own reference to the view.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view->AddRef();
    return *out = view, S_OK;
  }
};

// Titles longer than 511 characters are cut off here; the title-length step reports the full
// length instead.
std::string window_text(HWND hwnd) {
  wchar_t buf[512] = {};
  GetWindowTextW(hwnd, buf, 512);
  return utf8(buf);
}

struct Environment : EnvironmentStubs {
  // The handler is AddRef'd so it survives until the task runs. The window number is the view's
  // index in views. After Invoke the controller's creation reference is dropped, leaving it to
  // whatever references the frame took.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent,
                                                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
    h->AddRef();
    later([parent, h] {
      auto* view = new WebView;
      view->parent = parent;
      view->number = static_cast<int>(views.size());
      views.push_back(view);
      auto* controller = new Controller;
      controller->view = view;
      view->settings->name = view->tag();
      RECT r{};
      GetClientRect(parent, &r);
      record(view->tag() + " created title " + window_text(parent) + " client " + std::to_string(r.right) + "x" +
             std::to_string(r.bottom));
      h->Invoke(S_OK, controller);
      h->Release();
      controller->Release();
      return true;
    });
    return S_OK;
  }
  // Reads the whole stream in 64 KiB chunks until a read fails or returns no bytes. The reason
  // phrase is ignored, and null headers become empty. The caller receives the creation reference.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto* r = new Response;
    r->status = status;
    r->headers = headers ? utf8(headers) : "";
    if (content) {
      unsigned char buf[65536];
      ULONG n = 0;
      while (SUCCEEDED(content->Read(buf, sizeof buf, &n)) && n > 0) r->body.insert(r->body.end(), buf, buf + n);
    }
    *out = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override { return *out = co_string("0.0.0.0-double"), S_OK; }
};

// The system's save dialog, stood in for: the frame asks for it by its class
// id and finds this one, registered in its apartment before any window. It
// records what the frame set, then answers as a user who types "plan" into
// the name box of a dialog opened in the folder named by
// QV_DOUBLE_SAVE_FOLDER: the name gets the default extension when it has
// none, and an existing file is replaced only after asking, when asked to
// ask. It starts with no options of its own, so the record shows what the
// frame asked for itself.
struct ShellItem : IShellItem {
  std::atomic<ULONG> refs{1};
  std::wstring path;
  explicit ShellItem(std::wstring p) : path(std::move(p)) {}
  virtual ~ShellItem() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellItem)) {
      *out = static_cast<IShellItem*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN kind, LPWSTR* out) override {
    if (kind != SIGDN_FILESYSPATH) return E_INVALIDARG;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((path.size() + 1) * sizeof(wchar_t)));
    memcpy(*out, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }
};

// The Set calls store what the frame chose, Show records it and picks a path, and GetResult hands
// that path over. Before Show, GetResult answers E_UNEXPECTED.
struct SaveDialog : IFileSaveDialog {
  std::atomic<ULONG> refs{1};
  FILEOPENDIALOGOPTIONS options = 0;
  std::wstring default_extension, file_name, chosen;
  std::vector<std::string> types;
  virtual ~SaveDialog() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IModalWindow) || IsEqualIID(riid, IID_IFileDialog) ||
        IsEqualIID(riid, IID_IFileSaveDialog)) {
      *out = static_cast<IFileSaveDialog*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs;
    if (!n) delete this;
    return n;
  }
  // Known flags are named in the table's order and any other bits are summed into one decimal
  // number. FOS_OVERWRITEPROMPT with FOS_FORCEFILESYSTEM gives " overwrite-prompt
  // force-file-system".
  HRESULT STDMETHODCALLTYPE Show(HWND) override {
    std::string names;
    const std::pair<FILEOPENDIALOGOPTIONS, const char*> known[] = {
        {FOS_OVERWRITEPROMPT, "overwrite-prompt"}, {FOS_STRICTFILETYPES, "strict-file-types"},
        {FOS_NOCHANGEDIR, "no-change-dir"},        {FOS_FORCEFILESYSTEM, "force-file-system"},
        {FOS_NOVALIDATE, "no-validate"},           {FOS_PATHMUSTEXIST, "path-must-exist"},
        {FOS_FILEMUSTEXIST, "file-must-exist"},    {FOS_CREATEPROMPT, "create-prompt"},
        {FOS_NOREADONLYRETURN, "no-readonly-return"}, {FOS_NOTESTFILECREATE, "no-test-file-create"}};
    FILEOPENDIALOGOPTIONS rest = options;
    for (const auto& [flag, name] : known)
      if (options & flag) names += std::string(" ") + name, rest &= ~flag;
    if (rest) names += " other " + std::to_string(rest);
    std::string listed;
    for (const std::string& t : types) listed += " " + t;
    record("save dialog options" + (names.empty() ? std::string(" none") : names) + " types" + listed +
           " default-extension " + (default_extension.empty() ? std::string("(none)") : utf8(default_extension)) +
           " name " + utf8(file_name));
    // "plan" has no dot, so a default extension "txt" makes "plan.txt"; with no default extension
    // the name stays "plan". The file types play no part.
    std::wstring typed = L"plan";
    if (!default_extension.empty() && typed.find(L'.') == std::wstring::npos) typed += L"." + default_extension;
    // With QV_DOUBLE_SAVE_FOLDER unset, the path starts with a bare backslash.
    chosen = wide_env(L"QV_DOUBLE_SAVE_FOLDER") + L"\\" + typed;
    // An existing file only adds a record line; Show returns S_OK either way, so the dialog is
    // never cancelled.
    if (GetFileAttributesW(chosen.c_str()) != INVALID_FILE_ATTRIBUTES)
      record(std::string("save dialog ") + (options & FOS_OVERWRITEPROMPT ? "asked before replacing " : "replaced without asking ") +
             utf8(typed));
    record("save dialog answers " + utf8(chosen));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFileTypes(UINT n, const COMDLG_FILTERSPEC* specs) override {
    for (UINT i = 0; i < n; ++i) types.push_back(utf8(specs[i].pszName) + "=" + utf8(specs[i].pszSpec));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT) override { return S_OK; }
  // Answers 1 whatever SetFileTypeIndex was given.
  HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT* out) override { return *out = 1, S_OK; }
  HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS fos) override { return options = fos, S_OK; }
  HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* out) override { return *out = options, S_OK; }
  HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFolder(IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFolder(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR name) override { return file_name = name ? name : L"", S_OK; }
  HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return S_OK; }
  // The new item's creation reference goes to the caller.
  HRESULT STDMETHODCALLTYPE GetResult(IShellItem** out) override {
    if (chosen.empty()) return E_UNEXPECTED;
    *out = new ShellItem(chosen);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR ext) override { return default_extension = ext ? ext : L"", S_OK; }
  HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ClearClientData() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSaveAsItem(IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperties(IPropertyStore*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCollectedProperties(IPropertyDescriptionList*, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperties(IPropertyStore**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyProperties(IShellItem*, IPropertyStore*, HWND, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
};

// Lives as a static object, so its counting does nothing and QueryInterface takes no reference.
struct SaveDialogFactory : IClassFactory {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the process
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // QueryInterface adds the caller's reference, then the creation reference is dropped, so a
  // refused interface leaves the dialog deleted.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* dialog = new SaveDialog;
    HRESULT hr = dialog->QueryInterface(riid, out);
    dialog->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Registers in the calling thread's apartment, for the duration of the process. A failure is
// recorded with its HRESULT as a signed decimal.
void stand_in_for_the_save_dialog() {
  static SaveDialogFactory factory;
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(CLSID_FileSaveDialog, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(hr)) record("save dialog stand-in not registered: " + std::to_string(static_cast<long>(hr)));
}

// The page's part, step by step.
void play_script() {
  // Blank lines and lines starting with '#' are skipped. The step list, position and deadline live
  // in shared_ptrs, so the copy of the runner that is requeued keeps the same state.
  std::ifstream in(env("QV_DOUBLE_SCRIPT"), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  auto steps = std::make_shared<std::vector<std::string>>(std::move(lines));
  auto next = std::make_shared<std::size_t>(0);
  // One 30-second deadline for the whole script, counted from its start, not one per step.
  auto deadline = std::make_shared<ULONGLONG>(GetTickCount64() + 30000);
  // One runner, so the steps keep their order; false asks for another turn.
  later([steps, next, deadline]() -> bool {
      if (*next >= steps->size()) return true;
      const std::string line = (*steps)[*next];
      std::istringstream ls(line);
      int number = 0;
      std::string action;
      ls >> number >> action;
      std::string rest;
      std::getline(ls, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      // A step waits until its window exists and has loaded a document. Past the deadline the step
      // is not consumed and the runner answers true, so it leaves the queue and no later step
      // runs.
      if (number >= static_cast<int>(views.size()) || views[number]->source.empty()) {
        if (GetTickCount64() < *deadline) return false;  // the window is not there yet
        record("timeout waiting for window " + std::to_string(number));
        return true;
      }
      // The step is consumed before it acts, so an action that re-enters the queue does not repeat
      // it.
      ++*next;
      WebView* v = views[number];
      if (action == "request") v->request(rest);
      else if (action == "message") v->post_from(v->source, rest);
      else if (action == "message-from") {
        std::size_t sp = rest.find(' ');
        v->post_from(rest.substr(0, sp), rest.substr(sp + 1));
      } else if (action == "navigate") {
        // Unlike Navigate, the navigation is asked for and the document loaded within this same
        // step.
        if (v->navigate(rest, false)) v->load(rest);
      } else if (action == "frame-navigate") {
        // Only asks the frame's handler; no document follows.
        v->navigate(rest, true);
      } else if (action == "frame-document") {
        // A subframe of the current document loads: an empty document
        // shares its parent's origin. Every script added for document
        // creation runs in subframes too.
        if (v->navigate(rest, true)) {
          std::string origin = rest.rfind("about:", 0) == 0 ? origin_of(v->source) : origin_of(rest);
          write_document(v->number, false, rest, origin, v->scripts);
          record(v->tag() + " frame-document " + rest + " scripts " + std::to_string(v->scripts.size()));
        }
      } else if (action == "process-failed") {
        // The runtime's kinds: 0 browser exited, 1 render process exited,
        // 2 render process unresponsive, 3 a subframe's render process exited.
        auto* args = new ProcessFailedArgs;
        args->kind = atoi(rest.c_str());
        record(v->tag() + " process-failed " + rest);
        if (v->failed) v->failed->Invoke(v, args);
        args->Release();
      } else if (action == "settings") {
        record(v->tag() + " settings" + v->settings->summary());
      } else if (action == "newwindow") {
        auto* args = new NewWindowArgs;
        args->uri = rest;
        if (v->popup) v->popup->Invoke(v, args);
        // Also reports "opened" when the handler left the request unhandled.
        record(v->tag() + " newwindow " + rest + (args->handled && !args->opened ? " refused" : " opened"));
        args->Release();
      } else if (action == "title") {
        record(v->tag() + " title " + window_text(v->parent));
      } else if (action == "title-length") {
        record(v->tag() + " title-length " + std::to_string(GetWindowTextLengthW(v->parent)));
      } else if (action == "client") {
        RECT r{};
        GetClientRect(v->parent, &r);
        record(v->tag() + " client " + std::to_string(r.right) + "x" + std::to_string(r.bottom));
      } else if (action == "close") {
        // Posted, so the window closes on its own loop while the runner moves on.
        PostMessageW(v->parent, WM_CLOSE, 0, 0);
      } else {
        record("unknown step " + line);
      }
      // Answers false while steps remain, requeuing the runner, so one step runs per turn and
      // other queued tasks interleave with the steps.
      return *next >= steps->size();
  });
}

}  // namespace

// The call is recorded before any argument is checked. Then the dialog class is registered, DPI
// awareness is noted, and the options are checked. The environment is handed over on a later tick,
// and the script starts only after that. Each successful call starts its own runner.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record(std::string("environment runtime-type ") + std::to_string(runtime_type) + " data " +
         (user_data_folder ? utf8(user_data_folder) : std::string("(none)")));
  if (!handler) return E_POINTER;
  stand_in_for_the_save_dialog();
  // The process's DPI awareness by the time it asks for a web view (2: per
  // monitor), for the record: wine answers 2 even to a process that never asks.
  record("process dpi-awareness " +
         std::to_string(static_cast<int>(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()))));
  // As the runtime's own entry does: no options, or options that name no
  // target browser version, and there is no environment.
  if (!options) {
    record("environment refused: no options");
    return E_INVALIDARG;
  }
  ICoreWebView2EnvironmentOptions* opts = nullptr;
  if (FAILED(options->QueryInterface(ICoreWebView2EnvironmentOptions::kIid, reinterpret_cast<void**>(&opts))) || !opts) {
    record("environment refused: the options answer no options interface");
    return E_INVALIDARG;
  }
  // Frees the string whether or not the call succeeded, and reports "(none)" for a failure or a
  // null.
  auto text = [](HRESULT hr, LPWSTR value) {
    std::string out = SUCCEEDED(hr) && value ? utf8(value) : std::string("(none)");
    if (value) CoTaskMemFree(value);
    return out;
  };
  LPWSTR value = nullptr;
  HRESULT hr = opts->get_TargetCompatibleBrowserVersion(&value);
  // A target needs a successful call and a non-empty string; an empty one counts as none.
  const bool has_target = SUCCEEDED(hr) && value && *value;
  const std::string target = text(hr, value);
  value = nullptr;
  hr = opts->get_AdditionalBrowserArguments(&value);
  const std::string arguments = text(hr, value);
  value = nullptr;
  hr = opts->get_Language(&value);
  const std::string language = text(hr, value);
  // The result stays TRUE only as a starting value; a failed call is recorded as "(none)",
  // whatever sso holds.
  BOOL sso = TRUE;
  hr = opts->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
  opts->Release();
  record("environment options target " + target + " arguments '" + arguments + "' language '" + language +
         "' single-sign-on " + (FAILED(hr) ? "(none)" : sso ? "on" : "off"));
  if (!has_target) {
    record("environment refused: no target browser version");
    return E_INVALIDARG;
  }
  handler->AddRef();
  // The handler runs after this function has returned S_OK. The environment's creation reference
  // is dropped once the handler holds its own, and only then does play_script queue its runner.
  later([handler] {
    auto* e = new Environment;
    handler->Invoke(S_OK, e);
    handler->Release();
    e->Release();
    play_script();
    return true;
  });
  return S_OK;
}
