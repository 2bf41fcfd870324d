// A memory file holding given bytes, for what crosses between the UI process
// and a web process as a descriptor (web_extension.cpp and the GTK backend).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "frame/file_size_signal.h"

namespace qv::frame {

// The bytes in a new memory file, sealed against every change when `seal`;
// its descriptor, or -1 when that failed. A memory file is bound by the file
// size limit too: past it the write fails instead of ending the process.
inline int memoryFileOf(const std::uint8_t* data, std::size_t length, bool seal) {
  FileSizeSignalHeld held;
  int fd = memfd_create("quorvane", MFD_CLOEXEC | (seal ? MFD_ALLOW_SEALING : 0u));
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != length || (seal && fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qv::frame
