// The GTK3 + WebKitGTK backend of the frame: one web context for every window,
// the embedded files served under one custom-scheme origin, the bridge's
// calls carried by a script message channel with a reply, and the native
// save dialog. What every backend shares is in frame/host.h and
// frame/bridge.h; the backend's files are split by concern:
//   gtk_windows.cpp  the loop, windows and web views, navigation policy, the driver's windows
//   gtk_serve.cpp    the embedded files, page messages and uploads
//   gtk_dialog.cpp   geometry (monitor, size, centring) and the save dialog
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "frame/host.h"

namespace qv::frame::gtk {

class GtkHost;

// Answers one page call exactly once, whenever the answer comes.
class Reply {
 public:
  Reply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void answer(bool ok, const Json& value);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};
using ReplyPtr = std::shared_ptr<Reply>;

class GtkWindowRec : public HostWindow {
 public:
  GtkWindowRec(GtkHost* owner, std::string label, std::string title)
      : HostWindow(std::move(label), std::move(title)), host(owner) {}

  GtkHost* host;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string address;  // the page the window opened on
  double inner_width = 0, inner_height = 0;
  bool claimed_by_automation = false;
  // Cleared once the view's web process has refused an event as a memory
  // file (no extension there): from then on every event goes as a script.
  bool sealed_events = true;

  std::optional<Monitor> currentMonitor(bool* failed) override;
  bool setInnerSize(double width, double height) override;
  bool center() override;
  void postEvent(const std::string& message_text) override;
  // The message as a script the page API runs.
  void postEventScript(std::string_view message_text);
  void saveDialog(const SaveDialogRequest& request, PageReply reply) override;
  double scaleFactor() const override { return gtk_widget_get_scale_factor(window); }
  std::pair<int, int> innerSize() const override;
  std::pair<int, int> outerSize() const override;

 protected:
  void showTitle(std::string_view shown) override;
};

// What a file accepted in the save dialog becomes for the page: the path to
// answer with (UTF-8), the text to reject the call with, or, when the name
// got the filter's extension and a file of that name is already there, that
// path to offer in the dialog again, so that replacing it is confirmed there.
struct DialogChoice {
  enum Kind { Path, Refused, AskAgain } kind;
  std::string text;
};
// `file`: the accepted path in the system's encoding, as GTK gives it;
// `extension`: the chosen filter's, without a dot, appended (as the Windows
// dialog appends its default one) to a name that has no extension.
DialogChoice judgeChoice(const std::string& file, const std::string& extension);

class GtkHost : public WindowTableHost<GtkWindowRec> {
 public:
  using WindowTableHost::WindowTableHost;

  bool init(std::string* error);
  // Opens a window on an embedded page; the text of the failure otherwise.
  std::optional<std::string> createWindow(const WindowConfig& cfg) override;
  std::string frameVersion() const override;
  // The window of that label now, or nothing.
  GtkWindowRec* recordOf(const std::string& label) { return find(label); }
  // Whether a driver has told that window to refuse sealed files.
  bool sealedRefused(const std::string& label) const { return bridge.sealedUploadsRefused(label); }

 protected:
  void scheduleFirstTurn() override;
  void runLoop() override { gtk_main(); }
  void quitLoop() override { gtk_main_quit(); }

 private:
  static gboolean firstTurn(gpointer self);
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  void receiveUpload(WebKitURISchemeRequest* request);
  static gboolean onMessage(WebKitUserContentManager* m, JSCValue* value, WebKitScriptMessageReply* reply, gpointer rec);
  static gboolean onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer rec);
  static gboolean onPolicy(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer rec);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* a, gpointer rec);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent e, gpointer rec);
  static void onProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer rec);
  static void onDestroy(GtkWidget* w, gpointer rec);
  static void onAutomationStarted(WebKitWebContext* c, WebKitAutomationSession* s, gpointer self);
  static WebKitWebView* onAutomationCreate(WebKitAutomationSession* s, gpointer self);

  // The page API and its start values (label, a fresh secret) for the next
  // document; the current one keeps its secret until that one is committed.
  void installPageApi(GtkWindowRec& rec);

  WebKitWebContext* web_context_ = nullptr;
  unsigned automation_windows_ = 0;
};

}  // namespace qv::frame::gtk
