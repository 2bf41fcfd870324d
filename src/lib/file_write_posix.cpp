#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "lib/file_write.h"

namespace qv {

std::string osErrorText(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  std::string text = msg ? msg : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  if (text.empty()) text = "unknown error";
  return text + " (os error " + std::to_string(code) + ")";
}

FileWriteResult writeFileInPlace(const std::string& path, std::span<const std::uint8_t> bytes) {
  struct stat st{};
  // A folder keeps the system's own text (open says "Is a directory").
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {FileWriteResult::not_regular};
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {FileWriteResult::os_error, errno};
  FileWriteResult failure;
  // The name may have changed between the look and the open: judge what was opened.
  if (::fstat(fd, &st) != 0) failure = {FileWriteResult::os_error, errno};
  else if (!S_ISREG(st.st_mode)) failure = {FileWriteResult::not_regular};
  if (failure.kind != FileWriteResult::ok) {
    ::close(fd);
    return failure;
  }
  // Emptied only now, once it is known to be a regular file.
  int rc;
  do {
    rc = ::ftruncate(fd, 0);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    failure = {FileWriteResult::os_error, errno};
    ::close(fd);
    return failure;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = {FileWriteResult::os_error, errno};
      break;
    }
    if (n == 0) {
      failure = {FileWriteResult::stored_nothing};
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // On Linux the descriptor is released even when close reports EINTR.
  if (::close(fd) != 0 && errno != EINTR && failure.kind == FileWriteResult::ok) failure = {FileWriteResult::os_error, errno};
  return failure;
}

}  // namespace qv
