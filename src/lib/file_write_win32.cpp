#include <windows.h>

#include <algorithm>

#include "lib/file_write.h"
#include "frame/win32_text.h"

namespace qv {

std::string osErrorText(int code) { return systemErrorText(code); }

FileWriteResult writeFileInPlace(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::wstring wide = wideFromUtf8(path);
  // Past the classic length limit, an absolute path goes through the
  // long-path form (which takes no "/" and no relative parts).
  if (wide.size() >= MAX_PATH) {
    std::wstring p = wide;
    std::replace(p.begin(), p.end(), L'/', L'\\');
    if (p.rfind(L"\\\\?\\", 0) == 0) wide = p;
    else if (p.rfind(L"\\\\", 0) == 0) wide = L"\\\\?\\UNC\\" + p.substr(2);
    else if (p.size() > 2 && p[1] == L':' && p[2] == L'\\') wide = L"\\\\?\\" + p;
  }
  // OPEN_ALWAYS then emptying keeps the file's attributes (a hidden file
  // stays hidden), where CREATE_ALWAYS would refuse a hidden file.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {FileWriteResult::os_error, static_cast<int>(GetLastError())};
  FileWriteResult failure;
  // Only files on disk (emptied only once that is known): a device or pipe name is not a file to save into.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return {FileWriteResult::not_regular};
  }
  if (!SetEndOfFile(h)) failure = {FileWriteResult::os_error, static_cast<int>(GetLastError())};
  std::size_t done = 0;
  while (failure.kind == FileWriteResult::ok && done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) {
      failure = {FileWriteResult::os_error, static_cast<int>(GetLastError())};
      break;
    }
    if (written == 0) {
      failure = {FileWriteResult::stored_nothing};
      break;
    }
    done += written;
  }
  if (!CloseHandle(h) && failure.kind == FileWriteResult::ok)
    failure = {FileWriteResult::os_error, static_cast<int>(GetLastError())};
  return failure;
}

}  // namespace qv
