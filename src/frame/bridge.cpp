#include "frame/bridge.h"

#include <utility>

#include "frame/automation.h"
#include "frame/uri_rules.h"

namespace qv::frame {

namespace {

std::optional<std::string> str(const Json& args, const char* key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::string jsonText(const Json& value) { return writeJsonText(value); }

Json replyEnvelope(bool ok, const Json& value) {
  Json envelope = Json::object();
  envelope["ok"] = ok;
  envelope[ok ? "value" : "error"] = value;
  return envelope;
}

// Takes the message apart: its strings, the Base64 bytes above all, are moved
// out rather than copied.
RawMessage rawMessageFromJson(Json&& message) {
  RawMessage raw;
  raw.is_object = message.is_object();
  if (!raw.is_object) return raw;
  auto take = [](Json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return std::move(it->get_ref<std::string&>());
  };
  raw.name = take(message, "name");
  raw.secret = take(message, "secret");
  raw.args = take(message, "args");
  auto bin = message.find("bin");
  if (bin == message.end() || bin->is_null()) {
    raw.bin_kind = RawMessage::Bin::Absent;
  } else if (bin->is_object()) {
    raw.bin_kind = RawMessage::Bin::Object;
    for (auto& [key, value] : bin->items()) {
      RawBinary entry{key};
      if (value.is_string()) entry.base64 = std::move(value.get_ref<std::string&>());
      else if (value.is_object()) entry.upload = take(value, "upload");
      raw.bin.push_back(std::move(entry));
    }
  } else {
    raw.bin_kind = RawMessage::Bin::Other;
  }
  return raw;
}

SaveDialogRequest parseSaveDialog(const Json& args) {
  SaveDialogRequest request;
  if (auto def = str(args, "defaultPath")) {
    std::size_t sep = def->find_last_of("/\\");
    if (sep == std::string::npos) {
      request.default_name = *def;
    } else {
      request.default_folder = def->substr(0, sep);
      request.default_name = def->substr(sep + 1);
    }
  }
  if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
    for (const Json& f : args["filters"]) {
      if (!f.is_object()) continue;
      SaveFilter filter;
      if (auto name = str(f, "name")) filter.name = *name;
      if (f.contains("extensions") && f["extensions"].is_array())
        for (const Json& e : f["extensions"])
          if (e.is_string() && !e.get<std::string>().empty()) filter.extensions.push_back(e.get<std::string>());
      if (!filter.extensions.empty()) request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

std::optional<WindowConfig> parseWindowRequest(const Json& args, std::string* error) {
  WindowConfig cfg = defaultPageWindow();
  auto label = str(args, "label");
  if (!label) {
    if (error) *error = "invalid argument `label` for `webview:create_webview_window`: expected a string";
    return std::nullopt;
  }
  auto url = str(args, "url");
  if (!url) {
    if (error) *error = "invalid argument `url` for `webview:create_webview_window`: expected a string";
    return std::nullopt;
  }
  cfg.label = *label;
  cfg.url = *url;
  if (auto t = str(args, "title")) cfg.title = *t;
  auto number = [&](const char* key, double& out) {
    if (args.contains(key) && args[key].is_number() && args[key].get<double>() > 0) out = args[key].get<double>();
  };
  number("width", cfg.width);
  number("height", cfg.height);
  if (args.contains("resizable") && args["resizable"].is_boolean()) cfg.resizable = args["resizable"].get<bool>();
  if (args.contains("center") && args["center"].is_boolean()) cfg.center = args["center"].get<bool>();
  return cfg;
}

std::optional<std::string> Bridge::checkLabel(const std::string& label) {
  if (!validLabel(label)) return "the window label `" + label + "` holds characters other than letters, digits, -, /, : and _";
  return std::nullopt;
}

std::optional<std::string> Bridge::checkNewWindow(const WindowConfig& config) {
  if (auto bad = checkLabel(config.label)) return bad;
  if (backend_.findWindow(config.label)) return "a window with the label `" + config.label + "` already exists";
  if (!pageAddress(config.url)) return "the page `" + config.url + "` is outside the application's origin";
  return std::nullopt;
}

std::optional<std::string> Bridge::openWindow(const WindowConfig& config) {
  if (auto bad = checkNewWindow(config)) return bad;
  return backend_.createWindow(config);
}

const std::string& Bridge::newDocument(const std::string& label) {
  PerWindow& w = windows_[label];
  w.listeners.clear();
  w.uploads.clear();
  w.secret = newBridgeSecret();
  return w.secret;
}

const std::string& Bridge::nextDocument(const std::string& label) {
  PerWindow& w = windows_[label];
  w.next_secret = newBridgeSecret();
  return w.next_secret;
}

void Bridge::documentCommitted(const std::string& label) {
  PerWindow& w = windows_[label];
  w.listeners.clear();
  w.uploads.clear();
  if (!w.next_secret.empty()) w.secret = std::exchange(w.next_secret, std::string());
}

void Bridge::windowClosed(const std::string& label) { windows_.erase(label); }

void Bridge::receive(BackendWindow& from, bool own_page, RawMessage raw, const PageReply& reply) {
  // The bridge answers only the application's own pages.
  if (!own_page) return reply(false, "the bridge answers only the application's own pages");
  auto it = windows_.find(from.label());
  DecodedMessage decoded = it == windows_.end() ? decodeBridgeMessage(std::move(raw), std::string())
                                                : decodeBridgeMessage(std::move(raw), it->second.secret, &it->second.uploads);
  if (!decoded.message) return reply(false, decoded.refusal);
  handle(from, own_page, std::move(*decoded.message), reply);
}

void Bridge::handle(BackendWindow& from, bool own_page, BridgeMessage call, const PageReply& reply) {
  if (!own_page) return reply(false, "the bridge answers only the application's own pages");
  if (automationEnabled() && automationCall(from.label(), call, reply)) return;
  if (auto refusal = ctx_.authority.check(call.name, from.label(), true)) return reply(false, *refusal);
  if (isApplicationCommand(call.name)) {
    CommandCall command(call.name, std::move(call.args), std::move(call.binary), reply, &windows_[from.label()].chosen);
    command.setOverLimit(std::move(call.over_limit));
    command.setSealed(std::move(call.sealed));
    bool handled = handler_ && handler_(command);
    if (!handled) command.reject("command `" + call.name + "` not found");
    else if (!command.answered()) command.reject("command `" + call.name + "` gave no answer");
    return;
  }
  facility(from, call, reply);
}

Json Bridge::uploadInfo() {
  return {{"url", std::string(kOrigin) + kUploadPath},
          {"secretHeader", kUploadSecretHeader},
          {"lengthHeader", kUploadLengthHeader},
          {"idHeader", kUploadIdHeader},
          {"offsetHeader", kUploadOffsetHeader},
          {"maxBytes", kMaxUploadBytes}};
}

UploadAnswer Bridge::receiveSealedUpload(const std::string& label, bool own_page, std::string_view secret,
                                         std::shared_ptr<const SealedFile> file) {
  auto it = windows_.find(label);
  if (!own_page || it == windows_.end()) return {403, "uploads come only from the application's own pages"};
  PerWindow& w = it->second;
  if (w.secret.empty() || !sameSecret(secret, w.secret))
    return {403, "uploads come only from the main frame of the application's own pages"};
  auto id = w.uploads.beginSealed(std::move(file));
  if (!id) return {400, "the bytes are over the limit"};
  ++w.sealed_uploads;
  return {200, *id};
}

UploadAnswer Bridge::receiveUpload(const std::string& label, bool own_page, const UploadRequest& request) {
  if (request.method != "POST") return {405, "uploads are posted"};
  auto it = windows_.find(label);
  if (!own_page || it == windows_.end()) return {403, "uploads come only from the application's own pages"};
  PerWindow& w = it->second;
  // A sandboxed or foreign document that names its origin names another (or "null").
  auto origin = request.header("Origin");
  auto secret = request.header(kUploadSecretHeader);
  if ((origin && *origin != kOrigin) || !secret || w.secret.empty() || !sameSecret(*secret, w.secret))
    return {403, "uploads come only from the main frame of the application's own pages"};
  auto id = request.header(kUploadIdHeader);
  if (!id) {
    // Announcing a new upload, which replaces the pending one.
    auto length_text = request.header(kUploadLengthHeader);
    auto length = length_text ? decimalSize(*length_text) : std::nullopt;
    if (!length) return {400, "an upload announces its length in decimal digits"};
    std::string new_id = w.uploads.begin(*length);
    ++w.posted_uploads;
    return {200, Json{{"id", new_id}, {"parts", !w.uploads.complete()}}.dump()};
  }
  auto offset_text = request.header(kUploadOffsetHeader);
  auto offset = offset_text ? decimalSize(*offset_text) : std::nullopt;
  if (!offset) return {400, "a part names its offset in decimal digits"};
  if (auto refusal = w.uploads.receive(*id, *offset, request.body)) return {400, *refusal};
  return {200, "{}"};
}

void Bridge::deliver(const std::string& label, const std::string& event, const std::string& payload_text) {
  auto win = windows_.find(label);
  if (win == windows_.end()) return;
  auto it = win->second.listeners.find(event);
  if (it == win->second.listeners.end() || it->second.empty()) return;
  BackendWindow* w = backend_.findWindow(label);
  if (!w) return;
  // The payload goes on as the text it came in, the event name being plain.
  w->postEvent("{\"event\":" + jsonText(event) + ",\"payload\":" + payload_text + "}");
}

void Bridge::facility(BackendWindow& from, const BridgeMessage& call, const PageReply& reply) {
  const std::string& name = call.name;
  const Json& args = call.args;
  auto bad = [&](const char* key, const char* what) {
    reply(false, "invalid argument `" + std::string(key) + "` for `" + name + "`: " + what);
  };
  // A decoded page message holds the payload as its text; a call built here
  // may hold it among the arguments.
  auto payload = [&]() -> std::string {
    if (call.payload) return *call.payload;
    return args.is_object() && args.contains("payload") ? jsonText(args["payload"]) : std::string("null");
  };
  const std::string label = from.label();

  if (name == "event:emit" || name == "event:emit_to" || name == "event:listen" || name == "event:unlisten") {
    auto event = str(args, "event");
    if (!event) return bad("event", "expected a string");
    if (!validEventName(*event)) return bad("event", "event names hold only letters, digits, -, /, : and _");
    if (name == "event:emit") {
      const std::string p = payload();
      for (const std::string& target : backend_.windowLabels()) deliver(target, *event, p);
      return reply(true, nullptr);
    }
    if (name == "event:emit_to") {
      auto target = str(args, "target");
      if (!target) return bad("target", "expected a string");
      deliver(*target, *event, payload());
      return reply(true, nullptr);
    }
    if (name == "event:listen") {
      std::uint64_t id = next_listener_++;
      windows_[label].listeners[*event].insert(id);
      return reply(true, id);
    }
    if (!args.contains("id") || !args["id"].is_number_unsigned()) return bad("id", "expected a listener number");
    auto& mine = windows_[label].listeners;
    auto it = mine.find(*event);
    if (it != mine.end()) {
      it->second.erase(args["id"].get<std::uint64_t>());
      if (it->second.empty()) mine.erase(it);
    }
    return reply(true, nullptr);
  }
  if (name == "window:set_title") {
    auto title = str(args, "title");
    if (!title) return bad("title", "expected a string");
    from.setTitle(*title);
    return reply(true, nullptr);
  }
  if (name == "window:title") return reply(true, from.title());
  if (name == "window:scale_factor") return reply(true, from.scaleFactor());
  if (name == "window:inner_size" || name == "window:outer_size") {
    auto [w, h] = name == "window:inner_size" ? from.innerSize() : from.outerSize();
    return reply(true, Json{{"width", w}, {"height", h}});
  }
  if (name == "app:version") return reply(true, ctx_.version);
  if (name == "app:name") return reply(true, ctx_.product_name);
  if (name == "app:identifier") return reply(true, ctx_.identifier);
  if (name == "app:frame_version") return reply(true, backend_.frameVersion());
  if (name == "app:supports_multiple_windows") return reply(true, true);
  if (name == "webview:create_webview_window") {
    std::string error;
    auto cfg = parseWindowRequest(args, &error);
    if (!cfg) return reply(false, error);
    if (auto failure = openWindow(*cfg)) return reply(false, *failure);
    return reply(true, nullptr);
  }
  if (name == "dialog:save") {
    if (!dialogs_) return reply(false, "the dialog service is not part of this application");
    // Numbered when it first asks: that is when a later window of its label
    // must be told apart.
    PerWindow& w = windows_[label];
    if (!w.generation) w.generation = next_generation_++;
    std::uint64_t generation = w.generation;
    // The chosen path counts only for the window that asked, if it is still there.
    PageReply chosen = [this, label, generation, reply](bool ok, const Json& value) {
      auto it = windows_.find(label);
      bool same = it != windows_.end() && it->second.generation == generation;
      if (ok && value.is_string()) {
        if (!same) return reply(true, nullptr);
        it->second.chosen.add(value.get<std::string>());
      }
      reply(ok, value);
    };
    if (w.dialog_answer) {
      std::optional<std::string> answer = std::move(*w.dialog_answer);
      w.dialog_answer.reset();
      return answer ? chosen(true, *answer) : chosen(true, nullptr);
    }
    return from.saveDialog(parseSaveDialog(args), std::move(chosen));
  }
  reply(false, "facility `" + name + "` is not available in this frame");
}

}  // namespace qv::frame
