#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "frame/file_size_signal.h"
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

namespace {

// Writes up to `size` bytes at the target's current end; returns how many, 0
// when nothing could be stored, or -1 with errno set.
using Writer = std::function<ssize_t(int fd, std::size_t done)>;

// Room on disk for `total` bytes of the file, taken before any old byte is
// touched, so that a full disk (or the process's file size limit) refuses
// the save while the old file is still whole. Nothing when the room is
// there, or when the file system cannot reserve and the write goes on
// without (a file system that does not allocate ahead).
std::optional<FileWriteResult> reserve(int fd, std::size_t total, off_t old_size) {
  if (total == 0) return std::nullopt;
  int error;
#if defined(__linux__)
  // fallocate itself, not posix_fallocate: where the file system cannot
  // allocate, glibc's stand-in reads the file back, which this descriptor,
  // opened for writing only, refuses (EBADF) instead of saving.
  int rc;
  do {
    rc = ::fallocate(fd, 0, 0, static_cast<off_t>(total));
  } while (rc != 0 && errno == EINTR);
  error = rc == 0 ? 0 : errno;
#else
  do {
    error = ::posix_fallocate(fd, 0, static_cast<off_t>(total));
  } while (error == EINTR);
#endif
  if (error == 0 || error == EOPNOTSUPP || error == ENOSYS) return std::nullopt;
  // A reservation that stopped part way may have lengthened the file: it
  // gets back its old length, which leaves every old byte where it was.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > old_size) {
    while (::ftruncate(fd, old_size) != 0 && errno == EINTR) {
    }
  }
  return FileWriteResult{FileWriteResult::OsError, error};
}

// Opens (or creates) the regular file, reserves room for `total` bytes, then
// calls `write` over the old bytes from the start until `total` bytes are
// stored, cuts what is left of the old file, and checks the close.
FileWriteResult writeInPlace(const std::string& path, std::size_t total, const Writer& write) {
  // Past the process's file size limit the reservation or a write fails
  // (EFBIG) and the save is refused; the limit's signal would end the program.
  FileSizeSignalHeld held;
  struct stat st{};
  // A folder keeps the system's own text (open says "Is a directory").
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {FileWriteResult::NotRegular};
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {FileWriteResult::OsError, errno};
  FileWriteResult failure;
  // The name may have changed between the look and the open: judge what was opened.
  if (::fstat(fd, &st) != 0) failure = {FileWriteResult::OsError, errno};
  else if (!S_ISREG(st.st_mode)) failure = {FileWriteResult::NotRegular};
  else if (auto refused = reserve(fd, total, st.st_size)) failure = *refused;
  if (failure.kind != FileWriteResult::Ok) {
    ::close(fd);
    return failure;
  }
  // Written over from the start rather than emptied first: emptying would
  // give back the room just reserved.
  std::size_t done = 0;
  while (done < total) {
    ssize_t n = write(fd, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = {FileWriteResult::OsError, errno};
      break;
    }
    if (n == 0) {
      failure = {FileWriteResult::StoredNothing};
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The new content alone: no old bytes after it, and after a failed write
  // the file as far as it was written.
  int rc;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(done));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && failure.kind == FileWriteResult::Ok) failure = {FileWriteResult::OsError, errno};
  // On Linux the descriptor is released even when close reports EINTR.
  if (::close(fd) != 0 && errno != EINTR && failure.kind == FileWriteResult::Ok) failure = {FileWriteResult::OsError, errno};
  return failure;
}

constexpr std::size_t kStep = std::size_t(1) << 30;

}  // namespace

FileWriteResult writeFileInPlace(const std::string& path, std::span<const std::uint8_t> bytes) {
  return writeInPlace(path, bytes.size(), [&](int fd, std::size_t done) {
    return ::write(fd, bytes.data() + done, std::min(bytes.size() - done, kStep));
  });
}

#if defined(__linux__)
FileWriteResult writeFileInPlace(const std::string& path, const frame::SealedFile& source) {
  const int in = source.descriptor();
  const std::size_t total = source.size();
  // copy_file_range where the kernel copies between these two files, else
  // sendfile (memory file to any file), else reading and writing in steps;
  // each counts from its own offset, so the source's file position never matters.
  enum { CopyRange, SendFile, Plain } way = CopyRange;
  std::vector<std::uint8_t> buffer;
  return writeInPlace(path, total, [&](int out, std::size_t done) -> ssize_t {
    const std::size_t want = std::min(total - done, kStep);
    if (way == CopyRange) {
      loff_t from = static_cast<loff_t>(done);
      ssize_t n = ::copy_file_range(in, &from, out, nullptr, want, 0);
      // Another file system, an old kernel, or a copy refused before any byte moved.
      if (n >= 0 || !(errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF))
        return n;
      way = SendFile;
    }
    if (way == SendFile) {
      off_t from = static_cast<off_t>(done);
      ssize_t n = ::sendfile(out, in, &from, want);
      if (n >= 0 || !(errno == EINVAL || errno == ENOSYS)) return n;
      way = Plain;
    }
    const std::size_t chunk = std::min<std::size_t>(want, std::size_t(1) << 20);
    buffer.resize(chunk);
    if (!source.readAt(done, buffer)) {
      errno = EIO;
      return -1;
    }
    return ::write(out, buffer.data(), chunk);
  });
}
#endif

}  // namespace qv
