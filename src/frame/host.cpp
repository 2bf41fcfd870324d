#include "frame/host.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "frame/uri_rules.h"

namespace qv::frame {

void failStartup(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(101);
}

void Host::run() {
  scheduleFirstTurn();
  runLoop();
  std::fflush(nullptr);
  std::exit(0);
}

void Host::start() {
  if (started_) return;
  started_ = true;
  try {
    for (const WindowConfig& cfg : context.windows) {
      if (!cfg.create_at_startup) continue;
      if (auto error = bridge.openWindow(cfg))
        failStartup("failed to set up the application: window `" + cfg.label + "`: " + *error);
    }
    if (step) step(*this);
  } catch (const std::exception& e) {
    failStartup(std::string("failed to set up the application: ") + e.what());
  }
}

void Host::windowClosed(const std::string& label) {
  bridge.windowClosed(label);
  if (!eraseWindow(label)) quitLoop();
}

std::string Host::pageApiStart(const std::string& label, bool uploads) {
  return pageApiStart(label, bridge.newDocument(label), uploads);
}

std::string Host::pageApiStart(const std::string& label, const std::string& secret, bool uploads) {
  Json info = Json::object();
  info["label"] = label;
  info["secret"] = secret;
  if (uploads) info["upload"] = Bridge::uploadInfo();
  return "window.__QUORVANE_INTERNALS__&&window.__QUORVANE_INTERNALS__.__init(" + jsonText(info) + ");";
}

std::optional<AssetTable::Served> Host::servedFile(std::string_view uri) const {
  auto path = ownRequestPath(uri);
  if (!path) return std::nullopt;
  return context.assets.serve(*path);
}

void Host::receive(BackendWindow& from, std::string_view page_address, RawMessage raw, const PageReply& reply) {
  try {
    // Every frame of a page may post; only the main frame's API knows the
    // secret of this load, which the bridge checks.
    bridge.receive(from, ownRequestPath(page_address).has_value(), std::move(raw), reply);
  } catch (const std::exception& e) {
    reply(false, std::string("the frame failed: ") + e.what());
  } catch (...) {
    reply(false, "the frame failed");
  }
}

}  // namespace qv::frame
