#include <pthread.h>

#include "lib/file_write.h"
#include "lib/startup_thread.h"

namespace qv {

namespace {
struct Job {
  const char* name;
  const std::function<void()>* run;
};
void* threadMain(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), job->name);
  (*job->run)();
  return nullptr;
}
}  // namespace

std::optional<std::string> runOnOwnThread(const char* name, std::size_t stack_bytes, const std::function<void()>& run) {
  Job job{name, &run};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, threadMain, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return osErrorText(rc);
  pthread_join(thread, nullptr);
  return std::nullopt;
}

}  // namespace qv
