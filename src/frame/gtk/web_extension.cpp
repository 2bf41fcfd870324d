// The web process's side of the sealed files: gives the main frame of the
// application's own pages one function that writes a byte array into a
// memory file, seals it against every change and sends its descriptor to the
// UI process, which checks it and keeps it as the window's pending upload.
// One copy in the web process instead of WebKit copying every request body.
// The other way, a large event's message comes as a memory file that is read
// into one string for the page API.
#include <errno.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <string>

#include "frame/gtk/memory_file.h"
#include "frame/gtk/sealed_upload.h"
#include "frame/uri_rules.h"

namespace {

WebKitWebExtension* extension = nullptr;
std::uint64_t max_bytes = 0;  // the host's upload limit, handed over at start
// Each page's main-frame context while it holds an own document, taken as its
// window object is made: where the page's large events are handed over.
std::map<guint64, JSCContext*> own_contexts;

void forgetContext(guint64 page_id) {
  auto it = own_contexts.find(page_id);
  if (it == own_contexts.end()) return;
  g_object_unref(it->second);
  own_contexts.erase(it);
}

// Calls the page's `done(error, id)`: exactly one of them is a string.
void finish(JSCValue* done, const char* error, const char* id) {
  JSCContext* ctx = jsc_value_get_context(done);
  JSCValue* e = error ? jsc_value_new_string(ctx, error) : jsc_value_new_null(ctx);
  JSCValue* i = id ? jsc_value_new_string(ctx, id) : jsc_value_new_null(ctx);
  JSCValue* r = jsc_value_function_call(done, JSC_TYPE_VALUE, e, JSC_TYPE_VALUE, i, G_TYPE_NONE);
  if (r) g_object_unref(r);
  g_object_unref(e);
  g_object_unref(i);
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  GError* err = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &err);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)"))) {
    gboolean ok = FALSE;
    const char* text = nullptr;
    g_variant_get(params, "(b&s)", &ok, &text);
    if (ok) finish(done, nullptr, text);
    else finish(done, text, nullptr);
  } else {
    finish(done, err ? err->message : "the host gave no answer to the sealed upload", nullptr);
  }
  if (reply) g_object_unref(reply);
  if (err) g_error_free(err);
  g_object_unref(done);
}

// A text argument with its length: one with U+0000 inside would arrive cut,
// as another text, so it becomes one that matches nothing (empty).
std::string wholeText(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  std::string text(data ? data : "", data ? size : 0);
  if (bytes) g_bytes_unref(bytes);
  if (text.find('\0') != std::string::npos) text.clear();
  return text;
}

// send(bytes, secret, done[, call]), bound to one page by its id.
void send(GPtrArray* args, gpointer page_id) {
  if (args->len < 3) return;
  auto* bytes = static_cast<JSCValue*>(args->pdata[0]);
  auto* secret = static_cast<JSCValue*>(args->pdata[1]);
  auto* done = static_cast<JSCValue*>(args->pdata[2]);
  auto* call = args->len > 3 ? static_cast<JSCValue*>(args->pdata[3]) : nullptr;
  if (!jsc_value_is_function(done)) return;
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8 ||
      !jsc_value_is_string(secret) || (call && !jsc_value_is_string(call)))
    return finish(done, "a sealed upload takes a Uint8Array and the page's secret", nullptr);
  WebKitWebPage* page = webkit_web_extension_get_page(extension, GPOINTER_TO_SIZE(page_id));
  if (!page) return finish(done, "the page is gone", nullptr);
  gsize length = 0;
  auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes, &length));
  if (length > max_bytes) return finish(done, "the bytes are over the limit", nullptr);
  // Sealed; should that fail, the page posts the bytes in parts.
  int fd = qv::frame::memoryFileOf(data, length, true);
  if (fd < 0) return finish(done, "the bytes could not be put in a sealed memory file", nullptr);
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // owns fd from here on
  const std::string secret_text = wholeText(secret);
  GVariant* params = call ? g_variant_new("(sts)", secret_text.c_str(), static_cast<guint64>(length), wholeText(call).c_str())
                          : g_variant_new("(st)", secret_text.c_str(), static_cast<guint64>(length));
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(qv::frame::kSealedUploadMessage, params, fds);
  g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, onReply, g_object_ref(done));
}

// Whether the page's main frame holds an own page whose document has the
// application's origin, as the document itself reports it.
bool ownDocument(WebKitFrame* frame, JSCContext* ctx) {
  const char* uri = webkit_frame_get_uri(frame);
  JSCValue* origin = jsc_context_evaluate(ctx, "self.origin", -1);
  char* origin_text = origin && jsc_value_is_string(origin) ? jsc_value_to_string(origin) : nullptr;
  const bool own = qv::frame::mayOfferSealedUpload(webkit_frame_is_main_frame(frame), uri ? uri : "",
                                                   origin_text ? origin_text : "");
  g_free(origin_text);
  if (origin) g_object_unref(origin);
  return own;
}

// Hands the message text in `fd` to the page API of the page's current
// document, if it is an own page that has one; an engine exception there
// (a listener's, which the API throws later anyway) is cleared.
void deliverEvent(WebKitWebPage* page, int fd) {
  auto own = own_contexts.find(webkit_web_page_get_id(page));
  if (own == own_contexts.end()) return;
  JSCContext* ctx = own->second;
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size <= 0) return;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return;
  JSCValue* api = jsc_context_get_value(ctx, "__QUORVANE_INTERNALS__");
  if (api && jsc_value_is_object(api)) {
    GBytes* bytes = g_bytes_new_static(map, size);
    JSCValue* text = jsc_value_new_string_from_bytes(ctx, bytes);
    g_bytes_unref(bytes);
    JSCValue* r = jsc_value_object_invoke_method(api, "__deliverText", JSC_TYPE_VALUE, text, G_TYPE_NONE);
    if (r) g_object_unref(r);
    g_object_unref(text);
    jsc_context_clear_exception(ctx);
  }
  if (api) g_object_unref(api);
  munmap(map, size);
}

gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::string(name) != qv::frame::kSealedEventMessage) return FALSE;
  int fd = -1;
  if (GUnixFDList* list = webkit_user_message_get_fd_list(message)) {
    gint n = 0;
    if (gint* stolen = g_unix_fd_list_steal_fds(list, &n)) {
      for (gint i = 0; i < n; ++i) {
        if (i == 0) fd = stolen[i];
        else close(stolen[i]);
      }
      g_free(stolen);
    }
  }
  if (fd >= 0) {
    deliverEvent(page, fd);
    close(fd);
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(qv::frame::kSealedEventMessage, g_variant_new("(b)", fd >= 0)));
  return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(onPageMessage), nullptr);
  const guint64 id = webkit_web_page_get_id(page);
  g_object_weak_ref(G_OBJECT(page), [](gpointer id, GObject*) { forgetContext(GPOINTER_TO_SIZE(id)); }, GSIZE_TO_POINTER(id));
}

// A new window object: for the main frame of an own page whose document has
// the application's origin, its context is kept for the page's large events
// and the upload function goes into it. Nothing of the page has run yet, so
// what the document reports is its own.
void onWindowCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const guint64 page_id = webkit_web_page_get_id(page);
  if (webkit_frame_is_main_frame(frame)) forgetContext(page_id);
  JSCContext* ctx = webkit_frame_get_js_context(frame);
  if (!ctx) return;
  const bool own = ownDocument(frame, ctx);
  if (own) own_contexts[page_id] = JSC_CONTEXT(g_object_ref(ctx));
  // Without the host's limit no bytes would fit: the function is not offered.
  if (own && max_bytes) {
    JSCValue* fn = jsc_value_new_function_variadic(ctx, qv::frame::kSealedUploadFunction, G_CALLBACK(send),
                                                   GSIZE_TO_POINTER(page_id), nullptr, G_TYPE_NONE);
    JSCValue* global = jsc_context_get_global_object(ctx);
    // Configurable, so the page API can take it off the window.
    jsc_value_object_define_property_data(global, qv::frame::kSealedUploadFunction, JSC_VALUE_PROPERTY_CONFIGURABLE, fn);
    g_object_unref(global);
    g_object_unref(fn);
  }
  g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* ext,
                                                                               const GVariant* data) {
  extension = ext;
  g_signal_connect(ext, "page-created", G_CALLBACK(onPageCreated), nullptr);
  auto* values = const_cast<GVariant*>(data);
  if (values && g_variant_is_of_type(values, G_VARIANT_TYPE("(t)"))) g_variant_get(values, "(t)", &max_bytes);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowCleared), nullptr);
}
