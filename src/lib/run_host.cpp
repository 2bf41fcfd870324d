#include "lib/run_host.h"

#include <pthread.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "config/embedded_assets.h"
#include "frame/frame.h"
#include "lib/fit_main_window.h"
#include "lib/host_commands.h"

namespace qv {

namespace {

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;

struct ContextJob {
  AssetTable assets;
  std::optional<AppContext> context;
  std::string error;
};

void* buildContextThread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), "build-context");
  try {
    job->context.emplace(build_app_context(std::move(job->assets)));
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

void run_host() {
  frame::Builder builder;
  builder.addService(frame::Service::Dialogs);
  builder.commandHandler([](frame::CommandCall& call) { return dispatch_host_command(call); });
  builder.startup([](frame::App& app) { fit_main_window(app); });

  ContextJob job{embeddedAssetTable(), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, buildContextThread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail(std::string("unable to create thread with 8MiB stack: ") + strerror(rc) + " (os error " + std::to_string(rc) + ")");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "error: %s\n", job.error.c_str());
    fail("failed to build the generated context");
  }

  std::string error;
  std::unique_ptr<frame::Application> app = builder.build(std::move(*job.context), &error);
  if (!app) fail("无法启动Quorvane: " + error);
  app->run();
  std::abort();  // run never returns
}

void host_main() { run_host(); }

}  // namespace qv
