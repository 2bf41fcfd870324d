#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <errno.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame/automation.h"
#include "frame/gtk/gtk_host.h"
#include "frame/gtk/memory_file.h"
#include "frame/gtk/sealed_upload.h"
#include "frame/page_api_js.h"
#include "frame/uri_rules.h"
#include "frame/wtf8.h"

namespace qv::frame::gtk {

namespace {

constexpr const char* kChannel = "quorvane";

}  // namespace

bool GtkHost::init(std::string* error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    *error = "cannot open a display: the windowing system could not be reached";
    return false;
  }
  // Web-view data, local storage included, in a folder named by the
  // application identifier, the same on every run.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), context.identifier.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), context.identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  if (!data) {
    *error = "the web view's data store could not be created";
    return false;
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!web_context_) {
    *error = "the web view runtime could not be started";
    return false;
  }
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web process extension that hands large byte arrays over as sealed
  // memory files. Its folder lies beside this executable (never one named by
  // the environment or a page); without it the pages post their bytes instead.
  if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* dir = g_path_get_dirname(exe);
    gchar* extensions = g_build_filename(dir, kWebExtensionFolder, nullptr);
    webkit_web_context_set_web_extensions_directory(web_context_, extensions);
    webkit_web_context_set_web_extensions_initialization_user_data(
        web_context_, g_variant_new("(t)", static_cast<guint64>(kMaxUploadBytes)));
    g_free(extensions);
    g_free(dir);
    g_free(exe);
  }
  webkit_web_context_register_uri_scheme(web_context_, kScheme, &GtkHost::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  GList* icons = nullptr;
  for (const IconImage& image : embeddedIconImages()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) break;
    if (gdk_pixbuf_loader_write(loader, image.png, image.png_size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pb));
    }
    g_object_unref(loader);
  }
  if (icons) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }

  if (automationEnabled()) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkHost::onAutomationStarted), this);
  }
  return true;
}

void GtkHost::scheduleFirstTurn() { g_idle_add(&GtkHost::firstTurn, this); }

gboolean GtkHost::firstTurn(gpointer self_ptr) {
  static_cast<GtkHost*>(self_ptr)->start();
  return G_SOURCE_REMOVE;
}

std::string GtkHost::frameVersion() const {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

std::optional<std::string> GtkHost::createWindow(const WindowConfig& cfg) {
  // Checked by the bridge, which opens every window.
  const std::string address = pageAddress(cfg.url).value_or(std::string(kOrigin) + "/index.html");

  auto rec = std::make_unique<GtkWindowRec>(this, cfg.label, cfg.title);
  rec->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(rec->window);
  gtk_window_set_title(w, displayText(shownTitle(cfg.title)).c_str());
  rec->inner_width = std::lround(cfg.width);
  rec->inner_height = std::lround(cfg.height);
  gtk_window_set_default_size(w, static_cast<int>(rec->inner_width), static_cast<int>(rec->inner_height));
  gtk_window_set_resizable(w, cfg.resizable);
  if (cfg.min_width || cfg.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(cfg.min_width.value_or(0)));
    hints.min_height = static_cast<int>(std::lround(cfg.min_height.value_or(0)));
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (cfg.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // A window group of its own: a modal dialog (the save dialog, whose grab
  // holds its parent's group, or with a portal the default group) then holds
  // no other window of the program.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, w);
  g_object_unref(group);

  rec->content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(rec->content, kChannel, nullptr);
  g_signal_connect(rec->content, "script-message-with-reply-received::quorvane", G_CALLBACK(&GtkHost::onMessage), rec.get());
  installPageApi(*rec);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, cfg.javascript);
  webkit_settings_set_enable_developer_extras(settings, cfg.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // Pages painted and composited on the processor, as the pages need nothing
  // more: with acceleration the web process paints its tiles and composites
  // them through GL on threads of its own, and where GL is Mesa's software
  // renderer (no GPU, a virtual machine, a remote display) those threads
  // crash it under load, in the renderer (kernel log: "SkiaGPUWorker" and
  // "ThreadedCompositor" segfaults in swrast_dri.so), blanking the window.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  rec->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                           rec->content, "settings", settings, "is-controlled-by-automation",
                                           automationEnabled() ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(rec->view, "decide-policy", G_CALLBACK(&GtkHost::onPolicy), rec.get());
  g_signal_connect(rec->view, "create", G_CALLBACK(&GtkHost::onCreate), rec.get());
  g_signal_connect(rec->view, "load-changed", G_CALLBACK(&GtkHost::onLoadChanged), rec.get());
  g_signal_connect(rec->view, "user-message-received", G_CALLBACK(&GtkHost::onUserMessage), rec.get());
  g_signal_connect(rec->view, "web-process-terminated", G_CALLBACK(&GtkHost::onProcessEnded), rec.get());
  // The windows have no menu of their own: the web view's (Back, Reload,
  // Download Linked File, in the system's language) would reload a page and
  // throw its work away, or fetch a file past the save dialog. The keyboard's
  // editing keys in text fields stay the page's.
  g_signal_connect(rec->view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }), nullptr);
  // A page may not close its own window; only the driver of an automated
  // build closes windows this way.
  if (automationEnabled())
    g_signal_connect(rec->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }), rec->window);
  // Files dropped on windows that do not take them stay with the frame.
  if (!cfg.drag_drop_to_page) gtk_drag_dest_unset(GTK_WIDGET(rec->view));

  gtk_container_add(GTK_CONTAINER(rec->window), GTK_WIDGET(rec->view));
  g_signal_connect(rec->window, "destroy", G_CALLBACK(&GtkHost::onDestroy), rec.get());
  rec->address = address;
  webkit_web_view_load_uri(rec->view, address.c_str());
  GtkWindowRec* raw = rec.get();
  windows.emplace(cfg.label, std::move(rec));
  if (cfg.visible) gtk_widget_show_all(raw->window);
  return std::nullopt;
}

void GtkHost::installPageApi(GtkWindowRec& rec) {
  webkit_user_content_manager_remove_all_scripts(rec.content);
  // Only the application's own top-level pages get the bridge; subframes
  // never see the API, and frames of another origin cannot read its secret.
  const gchar* allow[] = {kOwnPagesPattern, nullptr};
  WebKitUserScript* api = webkit_user_script_new(kPageApiJs, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(rec.content, api);
  webkit_user_script_unref(api);
  std::string init = pageApiStart(rec.label(), bridge.nextDocument(rec.label()), true);
  WebKitUserScript* init_script = webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(rec.content, init_script);
  webkit_user_script_unref(init_script);
}

void GtkHost::onDestroy(GtkWidget*, gpointer rec_ptr) {
  auto* rec = static_cast<GtkWindowRec*>(rec_ptr);
  // The view outlives the record for a moment: nothing of it may reach the record then.
  g_signal_handlers_disconnect_by_data(rec->view, rec);
  g_signal_handlers_disconnect_by_data(rec->content, rec);
  g_object_unref(rec->content);
  rec->host->windowClosed(std::string(rec->label()));  // rec is gone from here on
}

gboolean GtkHost::onPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer rec_ptr) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Asked for the document of a frame, never for a subresource. The pages
    // use no frames: a subframe loads nothing but about:blank, which has no
    // response and so never comes here.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Perhaps a new document in the main frame: its API gets a secret of its
    // own, in place before the document starts. Whether it comes at all is
    // known at its commit (a response the view does not display, a workbook
    // say, leaves the page as it was, secret and listeners with it).
    auto* rec = static_cast<GtkWindowRec*>(rec_ptr);
    rec->host->installPageApi(*rec);
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Pages open windows through the frame's facility, never by themselves.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
  if (uri && navigationAllowed(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkHost::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkHost::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer rec_ptr) {
  // The new document is the window's from its commit, which comes before any
  // of its scripts can call: its secret counts, and it has no listeners yet.
  if (event == WEBKIT_LOAD_COMMITTED) {
    auto* rec = static_cast<GtkWindowRec*>(rec_ptr);
    rec->host->bridge.documentCommitted(rec->label());
  }
}

// The web process of a window's page has ended (it crashed, or the system
// took its memory): the window's page loads again, as a reload does, and
// nothing else ends. Window "main" starts from its stored settings; an
// editor or preview page sends its ready again.
void GtkHost::onProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer rec_ptr) {
  auto* rec = static_cast<GtkWindowRec*>(rec_ptr);
  // Nothing more is posted to the page that is gone.
  rec->host->bridge.documentStarted(rec->label());
  if (webkit_web_view_get_uri(view)) webkit_web_view_reload(view);
  else webkit_web_view_load_uri(view, rec->address.c_str());
}

// GTK shows UTF-8 only; the page gets back the title it set, lone
// surrogates and all. GDK ends the program on an X error it was not told to
// expect, and a title the X server refuses is not worth that.
void GtkWindowRec::showTitle(std::string_view shown) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(window);
  const bool x11 = GDK_IS_X11_DISPLAY(display);
  if (x11) gdk_x11_display_error_trap_push(display);
#endif
  gtk_window_set_title(GTK_WINDOW(window), displayText(shown).c_str());
#ifdef GDK_WINDOWING_X11
  if (x11) gdk_x11_display_error_trap_pop_ignored(display);
#endif
}

namespace {

// The file's whole text again, for the script that stands in when the page's
// web process could not take the file.
std::optional<std::string> textOfFile(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return text;
}

// What the answer to an event sent as a memory file needs: the window by
// label (it may be gone, or another of that label by then) and the file.
struct SentEvent {
  GtkHost* host;
  std::string label;
  WebKitWebView* view;  // compared only, never used: the window may be gone
  int fd;
};

}  // namespace

// A large message goes to the page's web process as a memory file, which the
// extension reads into one string for the page API: as a script, the text
// is copied, escaped and lexed as one literal, seconds for a whole diagram.
// Both travel to the web process in the order they are sent.
void GtkWindowRec::postEvent(const std::string& message_text) {
  if (message_text.size() >= kSealedEventBytes && sealed_events) {
    int fd = memoryFileOf(reinterpret_cast<const std::uint8_t*>(message_text.data()), message_text.size(), false);
    int kept = fd >= 0 ? dup(fd) : -1;
    if (kept >= 0) {
      GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // owns fd from here on
      // A window told by a driver to refuse sealed files gets a message no
      // extension answers, as a web process without the extension does.
      const bool refused = host->sealedRefused(label());
      WebKitUserMessage* message =
          webkit_user_message_new_with_fd_list(refused ? kUnansweredMessage : kSealedEventMessage, nullptr, fds);
      g_object_unref(fds);
      auto* sent = new SentEvent{host, label(), view, kept};
      webkit_web_view_send_message_to_page(
          view, message, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<SentEvent> sent(static_cast<SentEvent*>(data));
            GError* err = nullptr;
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &err);
            if (reply) g_object_unref(reply);
            if (err) {
              const bool gone = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
              // No extension there to answer: that web process gets scripts from now on.
              const bool unanswered = g_error_matches(err, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
              g_error_free(err);
              // The same window still there: its page hears the event as a script.
              GtkWindowRec* rec = sent->host->recordOf(sent->label);
              if (!gone && rec && rec->view == sent->view) {
                if (unanswered) rec->sealed_events = false;
                if (auto text = textOfFile(sent->fd)) rec->postEventScript(*text);
              }
            }
            close(sent->fd);
          },
          sent);
      return;
    }
    if (fd >= 0) close(fd);
  }
  postEventScript(message_text);
}

// The message goes as one string literal that the page API reads as JSON:
// the script engine reads a long string far faster than the same value
// written as an object literal (a whole table takes seconds that way).
void GtkWindowRec::postEventScript(std::string_view message_text) {
  std::string script = "window.__QUORVANE_INTERNALS__&&window.__QUORVANE_INTERNALS__.__deliverText(" +
                       writeJsonString(message_text) + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkHost::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkHost::onAutomationCreate), self);
}

WebKitWebView* GtkHost::onAutomationCreate(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<GtkHost*>(self_ptr);
  // The driver's first browsing context is window "main" itself, even when it
  // asks before the loop's first turn.
  self->start();
  if (auto it = self->windows.find("main"); it != self->windows.end() && !it->second->claimed_by_automation) {
    it->second->claimed_by_automation = true;
    return it->second->view;
  }
  WindowConfig cfg = defaultPageWindow();
  cfg.label = "automation-" + std::to_string(++self->automation_windows_);
  cfg.url = "index.html";
  if (self->bridge.openWindow(cfg)) return nullptr;
  auto& rec = self->windows.at(cfg.label);
  rec->claimed_by_automation = true;
  return rec->view;
}

}  // namespace qv::frame::gtk

namespace qv::frame {

std::unique_ptr<Application> Builder::build(AppContext context, std::string* error) {
  return startHost<gtk::GtkHost>(std::move(context), error);
}

std::optional<std::string> openWithDefaultHandler(const std::string& uri) {
  GError* err = nullptr;
  // GIO starts the desktop's handler for the address directly (no shell) and
  // does not wait for it.
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return std::nullopt;
  std::string text = err ? err->message : "the address could not be opened";
  if (err) g_error_free(err);
  return text;
}

}  // namespace qv::frame
