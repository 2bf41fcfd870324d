#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frame/gtk/gtk_host.h"
#include "frame/gtk/sealed_upload.h"
#include "frame/uri_rules.h"

namespace qv::frame::gtk {

Reply::~Reply() {
  if (reply_) answer(false, "the call was dropped");
  g_object_unref(context_);
}

void Reply::answer(bool ok, const Json& value) {
  if (!reply_) return;
  std::string text = jsonText(replyEnvelope(ok, value));
  JSCValue* v = jsc_value_new_string(context_, text.c_str());
  webkit_script_message_reply_return_value(reply_, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

namespace {

// A string value's text with its length: a U+0000 inside is part of it.
std::string textOf(JSCValue* v) {
  GBytes* bytes = jsc_value_to_string_as_bytes(v);
  if (!bytes) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return out;
}

std::optional<std::string> getString(JSCValue* obj, const char* key) {
  JSCValue* v = jsc_value_object_get_property(obj, key);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) out = textOf(v);
  if (v) g_object_unref(v);
  return out;
}

// Copies the fields of a script message as they came; the frame's decoder
// judges them.
RawMessage readMessage(JSCValue* value) {
  RawMessage raw;
  raw.is_object = jsc_value_is_object(value);
  if (!raw.is_object) return raw;
  raw.name = getString(value, "name");
  raw.secret = getString(value, "secret");
  raw.args = getString(value, "args");
  raw.args_upload = getString(value, "argsUpload");
  JSCValue* bin = jsc_value_object_get_property(value, "bin");
  if (!bin || jsc_value_is_undefined(bin) || jsc_value_is_null(bin)) {
    raw.bin_kind = RawMessage::Bin::Absent;
  } else if (jsc_value_is_object(bin)) {
    raw.bin_kind = RawMessage::Bin::Object;
    gchar** keys = jsc_value_object_enumerate_properties(bin);
    std::set<std::string> seen;
    for (gchar** k = keys; k && *k; ++k) {
      RawBinary entry{*k};
      // Names come as C strings: one with a U+0000 inside arrives cut, which
      // shows as a second entry of one name or as a property that is not
      // there. Such an entry is left unreadable, never read as another.
      const bool faithful = seen.insert(entry.key).second && jsc_value_object_has_property(bin, *k);
      JSCValue* v = faithful ? jsc_value_object_get_property(bin, *k) : nullptr;
      if (v && jsc_value_is_string(v)) {
        entry.base64 = textOf(v);
      } else if (v && jsc_value_is_object(v) && !jsc_value_is_array(v)) {
        entry.upload = getString(v, "upload");
      }
      if (v) g_object_unref(v);
      raw.bin.push_back(std::move(entry));
    }
    g_strfreev(keys);
  } else {
    raw.bin_kind = RawMessage::Bin::Other;
  }
  if (bin) g_object_unref(bin);
  return raw;
}

// Answers a request of the application's scheme with the body, which the
// response owns from here on (a std::string or a byte vector). Scripts see
// only real headers (fetch, WebAssembly streaming), so the type travels as
// one too; an answer that must never be reused says no-store.
template <class Body>
void finishWithBody(WebKitURISchemeRequest* request, int status, const char* reason, Body* body,
                    const char* content_type, bool no_store) {
  GBytes* data = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer p) { delete static_cast<Body*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(data)).c_str());
  if (no_store) soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void finishWithText(WebKitURISchemeRequest* request, int status, const std::string& text, const char* content_type) {
  finishWithBody(request, status, nullptr, new std::string(text), content_type, true);
}

}  // namespace

// The bytes of a page's next bridge message, announced and then posted in
// parts; the bridge judges who asks, the body is read only if it accepts.
void GtkHost::receiveUpload(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GtkWindowRec* rec = nullptr;
  for (auto& [label, w] : windows)
    if (view && w->view == view) rec = w.get();
  if (!rec) return finishWithText(request, 403, "uploads come only from the application's own pages", "text/plain; charset=utf-8");
  const char* page = webkit_web_view_get_uri(view);
  bool own = page && ownRequestPath(page);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  GInputStream* body = nullptr;  // asked for only when the bridge reads it; nothing for an empty body
  bool asked = false;
  UploadRequest upload;
  upload.method = method ? method : "";
  upload.header = [headers](const char* name) -> std::optional<std::string> {
    const char* v = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  upload.body = [&](std::uint8_t* into, std::size_t size) -> std::ptrdiff_t {
    if (!asked) {
      asked = true;
      body = webkit_uri_scheme_request_get_http_body(request);
    }
    if (!body) return 0;
    gsize got = 0;
    if (!g_input_stream_read_all(body, into, size, &got, nullptr, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
  };
  UploadAnswer answer = bridge.receiveUpload(rec->label(), own, upload);
  if (body) g_object_unref(body);
  finishWithText(request, answer.status, answer.text, answer.status == 200 ? "application/json" : "text/plain; charset=utf-8");
}

namespace {

// Answers a sealed file's call exactly once, whenever the answer comes: "(bs)"
// true with the answer's envelope, or false when the call was dropped.
class UserReply {
 public:
  explicit UserReply(WebKitUserMessage* message) : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  ~UserReply() {
    if (message_) send(false, "the call was dropped");
  }
  UserReply(const UserReply&) = delete;
  UserReply& operator=(const UserReply&) = delete;
  void answer(const std::string& envelope) {
    if (message_) send(true, envelope);
  }

 private:
  void send(bool ok, const std::string& text) {
    webkit_user_message_send_reply(message_, webkit_user_message_new(kSealedUploadMessage, g_variant_new("(bs)", ok, text.c_str())));
    g_object_unref(message_);
    message_ = nullptr;
  }
  WebKitUserMessage* message_;
};

}  // namespace

// A sealed memory file from the web process of one of this host's views (the
// extension's message): checked as a file, then by the bridge as an upload of
// the view's current document. The reply carries the upload's id or the
// refusal; where the message names a call ("(sts)"), the file holds that
// call's arguments, and the reply carries the call's answer.
gboolean GtkHost::onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer rec_ptr) {
  auto* rec = static_cast<GtkWindowRec*>(rec_ptr);
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::string_view(name) != kSealedUploadMessage) return FALSE;
  // Every descriptor that came is ours to close, whatever is decided.
  std::vector<int> fds;
  if (GUnixFDList* list = webkit_user_message_get_fd_list(message)) {
    gint n = 0;
    if (gint* stolen = g_unix_fd_list_steal_fds(list, &n)) {
      fds.assign(stolen, stolen + n);
      g_free(stolen);
    }
  }
  auto answer = [&](bool ok, const std::string& text) {
    for (int fd : fds) close(fd);
    webkit_user_message_send_reply(message, webkit_user_message_new(kSealedUploadMessage, g_variant_new("(bs)", ok, text.c_str())));
    return TRUE;
  };
  GtkHost* self = rec->host;
  auto it = self->windows.find(rec->label());
  if (it == self->windows.end() || it->second.get() != rec || rec->view != view)
    return answer(false, "uploads come only from the application's own pages");
  GVariant* params = webkit_user_message_get_parameters(message);
  const bool with_call = params && g_variant_is_of_type(params, G_VARIANT_TYPE("(sts)"));
  if (!params || !(with_call || g_variant_is_of_type(params, G_VARIANT_TYPE("(st)"))) || fds.size() != 1)
    return answer(false, "a sealed upload brings its secret, its length and one descriptor");
  if (self->bridge.sealedUploadsRefused(rec->label())) return answer(false, "sealed uploads are refused in this window");
  const char* secret = nullptr;
  guint64 length = 0;
  const char* call = nullptr;
  if (with_call) g_variant_get(params, "(&st&s)", &secret, &length, &call);
  else g_variant_get(params, "(&st)", &secret, &length);
  std::string refusal;
  int fd = fds.front();
  fds.clear();  // adopted: closed by the file from here on
  auto file = adoptSealedFile(fd, length, kMaxUploadBytes, &refusal);
  if (!file) return answer(false, refusal);
  const char* page = webkit_web_view_get_uri(view);
  bool own = page && ownRequestPath(page);
  UploadAnswer upload = self->bridge.receiveSealedUpload(rec->label(), own, secret, std::move(file));
  if (upload.status != 200) return answer(false, upload.text);
  if (!call) return answer(true, upload.text);
  // The call whose arguments the file holds, answered in the reply: it is
  // heard as the file arrives, not after the page's thread has come back for
  // an id (a large layout can hold that thread for a second).
  RawMessage raw;
  raw.is_object = true;
  raw.name = std::string(call);
  raw.secret = std::string(secret);
  raw.args_upload = std::move(upload.text);
  auto held = std::make_shared<UserReply>(message);
  self->receive(*rec, page ? page : "", std::move(raw), [held](bool ok, const Json& v) { held->answer(jsonText(replyEnvelope(ok, v))); });
  return TRUE;
}

void GtkHost::serve(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<GtkHost*>(self_ptr);
  try {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto path = ownRequestPath(uri);
    // Only a POST is an upload; any other request of that path is answered
    // as every path no embedded file has.
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (path && *path == kUploadPath && method && std::string_view(method) == "POST") return self->receiveUpload(request);
    std::optional<AssetTable::Served> served = self->servedFile(uri);
    if (!served) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not an embedded file of this application");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    finishWithBody(request, 200, "OK", new std::vector<std::uint8_t>(std::move(served->bytes)),
                   served->content_type.c_str(), false);
  } catch (const std::exception& e) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  }
}

gboolean GtkHost::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer rec_ptr) {
  auto* rec = static_cast<GtkWindowRec*>(rec_ptr);
  auto answer = std::make_shared<Reply>(reply, jsc_value_get_context(value));
  try {
    const char* page = webkit_web_view_get_uri(rec->view);
    rec->host->receive(*rec, page ? page : "", readMessage(value), [answer](bool ok, const Json& v) { answer->answer(ok, v); });
  } catch (const std::exception& e) {
    answer->answer(false, std::string("the frame failed: ") + e.what());
  } catch (...) {
    answer->answer(false, "the frame failed");
  }
  return TRUE;
}

}  // namespace qv::frame::gtk
