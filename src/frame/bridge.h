// The part of the frame that every backend shares: reading a page's call,
// the own-page and capability checks, application commands, the event
// service with its listener bookkeeping, window-creation arguments, the
// save dialog's arguments and a test driver's commands. A backend supplies
// only primitives (BackendWindow, Backend) and passes each call of a page to
// Bridge::receive (frame/host.h does it for the backends built on it).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frame/bridge_message.h"
#include "frame/frame.h"
#include "frame/upload_store.h"

namespace qv::frame {

// ok=true resolves with the value, ok=false rejects with it; called once.
using PageReply = std::function<void(bool ok, const Json& value)>;

struct SaveFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};
struct SaveDialogRequest {
  std::string default_name;    // file name only
  std::string default_folder;  // empty when the page named none
  std::vector<SaveFilter> filters;
};
// {defaultPath, filters: [{name, extensions}]}; malformed entries are left out.
SaveDialogRequest parseSaveDialog(const Json& args);

// A page's window request over the defaults for page-created windows;
// nothing and the rejection text when label or page is missing.
std::optional<WindowConfig> parseWindowRequest(const Json& args, std::string* error);

// One request to the upload address (kUploadPath) as the backend received it.
struct UploadRequest {
  std::string method;
  // The value of a request header, or nothing.
  std::function<std::optional<std::string>(const char* name)> header;
  BodyReader body;  // reads the request body; only called once the request is accepted
};
struct UploadAnswer {
  int status = 200;
  std::string text;  // JSON when the status is 200, else the reason
};

class BackendWindow : public Window {
 public:
  // Delivers {event, payload} to the page, which hands it to its listeners:
  // the message's JSON text, its payload as the sender's page wrote it.
  virtual void postEvent(const std::string& message_text) = 0;
  virtual void setTitle(const std::string& title) = 0;
  virtual std::string title() const = 0;
  // Answers with the chosen absolute path, or null when the user cancelled.
  virtual void saveDialog(const SaveDialogRequest& request, PageReply reply) = 0;
  virtual double scaleFactor() const = 0;
  // Physical pixels.
  virtual std::pair<int, int> innerSize() const = 0;
  virtual std::pair<int, int> outerSize() const = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual BackendWindow* findWindow(const std::string& label) = 0;
  virtual std::vector<std::string> windowLabels() const = 0;
  // Opens a window on an embedded page; the failure's text otherwise. The
  // configuration has passed Bridge::checkNewWindow: windows are opened
  // through Bridge::openWindow.
  virtual std::optional<std::string> createWindow(const WindowConfig& config) = 0;
  virtual std::string frameVersion() const = 0;
};

// The JSON text of a value for a page's script: strings in the host's form
// (frame/wtf8.h), lone surrogates as their escapes; other bytes that are not
// UTF-8 are replaced rather than thrown on.
std::string jsonText(const Json& value);
// A page call's answer as the page API reads it: {ok, value} or {ok, error}.
Json replyEnvelope(bool ok, const Json& value);

class Bridge {
 public:
  Bridge(const AppContext& context, CommandHandler handler, bool dialogs, Backend& backend)
      : ctx_(context), handler_(std::move(handler)), dialogs_(dialogs), backend_(backend) {}

  // A message as the page's bridge script sent it: checked against the
  // secret of the window's current document, decoded, then handled.
  // own_page says whether the sending document is one of the application's
  // own (the backend knows its address).
  void receive(BackendWindow& from, bool own_page, RawMessage raw, const PageReply& reply);
  // An already decoded call.
  void handle(BackendWindow& from, bool own_page, BridgeMessage call, const PageReply& reply);

  // A new document in the window's main frame: no listeners yet, and a fresh
  // secret that only its injected API is given.
  const std::string& newDocument(const std::string& label);
  // A new document that keeps the window's secret (a backend that cannot
  // hand each document a secret of its own): no listeners yet.
  void documentStarted(const std::string& label) { windows_[label].listeners.clear(); }
  // For a backend that learns of a document before it is committed: the
  // secret for the window's next document, given only to its injected API.
  // The current document keeps its own secret, listeners and upload until
  // documentCommitted: a response that the view does not display (a
  // workbook the main frame was sent to) never replaces it.
  const std::string& nextDocument(const std::string& label);
  // The window's main frame has committed a new document: the secret of the
  // last nextDocument counts from here on (the one before when there was
  // none), and the document has no listeners and no upload yet.
  void documentCommitted(const std::string& label);
  // The window is gone: its listeners, secret and dialog answers with it.
  void windowClosed(const std::string& label);

  // A request to the upload address from a document of window `label`:
  // announcing an upload or bringing one of its parts. Only the current
  // document of an own page, with its secret, is heard; any other request is
  // refused before its body is read.
  UploadAnswer receiveUpload(const std::string& label, bool own_page, const UploadRequest& request);
  // A sealed file that the web process of window `label` handed over for the
  // page's next message, with the secret that the page's API passed along:
  // kept as the window's pending upload (status 200 and its id) only for the
  // current document of an own page; any other is refused and closed.
  UploadAnswer receiveSealedUpload(const std::string& label, bool own_page, std::string_view secret,
                                   std::shared_ptr<const SealedFile> file);
  // Whether a driver has told window `label` to refuse sealed files (builds
  // with automation only), so that the posted parts are used instead.
  bool sealedUploadsRefused(const std::string& label) const;
  // What the page API needs to upload (address and header names), for the
  // start values of a backend whose pages can post to the application's scheme.
  static Json uploadInfo();

  // Window label and event name rules, shared by every facility.
  static std::optional<std::string> checkLabel(const std::string& label);
  // Why a window of this configuration may not be opened (its label, a
  // window of that label already open, a page off the origin); nothing when
  // it may.
  std::optional<std::string> checkNewWindow(const WindowConfig& config);
  // Every window is opened here, whoever asks (the start-up windows, a page,
  // an automation driver): checked, then created by the backend.
  std::optional<std::string> openWindow(const WindowConfig& config);

 private:
  struct PerWindow {
    std::map<std::string, std::set<std::uint64_t>> listeners;  // event name -> listener numbers
    std::string secret;
    std::string next_secret;  // for the document not yet committed (nextDocument)
    DialogPaths chosen;
    UploadStore uploads;  // the current document's bytes for its next message
    std::uint64_t generation = 0;  // tells a window from a later one of the same label
    // Builds with automation only: the answer the next save dialog gives at
    // once; the uploads begun each way, and whether sealed files are refused
    // (so the tests see which way the bytes went, and the posted parts still work).
    std::optional<std::optional<std::string>> dialog_answer;
    unsigned sealed_uploads = 0, posted_uploads = 0;
    bool refuse_sealed = false;
  };
  void facility(BackendWindow& from, const BridgeMessage& call, const PageReply& reply);
  // The driver's commands (frame/automation.h); false for any other name.
  bool automationCall(const std::string& label, const BridgeMessage& call, const PageReply& reply);
  void deliver(const std::string& label, const std::string& event, const std::string& payload_text);

  const AppContext& ctx_;
  CommandHandler handler_;
  bool dialogs_;
  Backend& backend_;
  std::map<std::string, PerWindow> windows_;
  std::uint64_t next_listener_ = 1;
  std::uint64_t next_generation_ = 1;
};

// A bridge message as WebView2 hands it over, already read from JSON (by
// readJsonText, so lone surrogates are kept); its strings are moved out of it.
RawMessage rawMessageFromJson(Json&& message);

}  // namespace qv::frame
