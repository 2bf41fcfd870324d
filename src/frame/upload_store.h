// Bytes a page posts to the application's own scheme ahead of the bridge
// message that uses them, so that a large export crosses the web view as
// binary request bodies instead of Base64 text. Platform-free: the backend
// checks who posts, then hands each request to the window's store.
//
// An upload is announced with its length (`begin`), then arrives in parts,
// each at its offset (`receive`), into one buffer of that length; a message
// names it by id and takes it once it is whole. Where the backend receives
// descriptors, an upload may instead be one sealed file, whole at once
// (`beginSealed`), under the same id, replacement and drop rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/sealed_file.h"

namespace qv::frame {

// The most an upload holds: the largest file a page may have written.
inline constexpr std::size_t kMaxUploadBytes = 104857600;  // 100 × 1,048,576

// One upload as the bridge message finds it. An upload announced over the
// limit keeps no bytes, only the fact, so the command can refuse it in the
// user's language.
struct Upload {
  std::vector<std::uint8_t> bytes;
  bool over_limit = false;
  // Set instead of `bytes` for a sealed-file upload.
  std::shared_ptr<const SealedFile> sealed = nullptr;
};

// Fills up to `size` bytes at `into`; returns how many (0 at the end of the
// body) or a negative number when reading failed.
using BodyReader = std::function<std::ptrdiff_t(std::uint8_t* into, std::size_t size)>;

// At most one upload per window and page load: a new one replaces it, a
// message takes it once, and a navigation or the window's end drops it.
class UploadStore {
 public:
  // Starts an upload of `size` bytes under a fresh random id, dropping the
  // pending one first. Over kMaxUploadBytes it is complete at once, with no
  // bytes and marked over the limit.
  std::string begin(std::size_t size);
  // A sealed file (already checked) as a new, complete upload under a fresh
  // id, replacing the pending one; nothing, and the pending one kept, for a
  // file over kMaxUploadBytes. The store is the file's only holder until a
  // message takes it, so dropping the upload closes the descriptor.
  std::optional<std::string> beginSealed(std::shared_ptr<const SealedFile> file);
  // One part of upload `id`, read at `offset` through `read`. Nothing when
  // taken, else the refusal; a part that does not fit (past the announced
  // length, or over a part already received) or cannot be read drops the
  // whole upload.
  std::optional<std::string> receive(std::string_view id, std::size_t offset, const BodyReader& read);
  // The upload of that id, removed from the store; nothing for another id
  // (the pending upload then stays) or when parts are missing (it is dropped).
  std::optional<Upload> take(std::string_view id);
  void clear();
  bool pending() const { return current_.has_value(); }
  // Whether the pending upload has every byte it announced.
  bool complete() const { return current_ && received_ == size_; }

 private:
  std::string id_;
  std::optional<Upload> current_;
  std::size_t size_ = 0;  // the announced length
  std::size_t received_ = 0;
  std::map<std::size_t, std::size_t> parts_;  // offset -> length
};

}  // namespace qv::frame
