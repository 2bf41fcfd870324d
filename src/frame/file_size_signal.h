// Holds back SIGXFSZ on the calling thread while it writes, so that a write
// past the process's file size limit (RLIMIT_FSIZE) fails with EFBIG instead
// of ending the process. Only this thread and only for this scope: the
// signal's disposition stays as it was, for the rest of the process and for
// the programs it starts, which inherit an ignored signal.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace qv {

class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGXFSZ);
    held_ = pthread_sigmask(SIG_BLOCK, &set_, &before_) == 0 && !sigismember(&before_, SIGXFSZ);
  }
  ~FileSizeSignalHeld() {
    if (!held_) return;
    const int saved = errno;
    // What the writes of this scope raised is taken before the mask opens:
    // their failure has already been reported as EFBIG.
    sigset_t pending;
    const timespec now{0, 0};
    while (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) && sigtimedwait(&set_, nullptr, &now) == SIGXFSZ) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved;
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

 private:
  sigset_t set_;
  sigset_t before_;
  bool held_ = false;
};

}  // namespace qv
