#include "frame/upload_store.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>

#include "frame/bridge_message.h"

namespace qv::frame {

namespace {

// Where the system allows, a large upload's buffer asks for large pages and
// has them all mapped at once, before the parts arrive: 100 MiB of pages
// faulted in one at a time as the bytes land costs far more than the copying
// itself, most of all in a virtual machine that shadows the page tables.
void prepareBuffer(const std::uint8_t* data, std::size_t size) {
#if defined(__linux__)
  const auto start = reinterpret_cast<std::uintptr_t>(data);
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
  const std::uintptr_t from = (start + kLarge - 1) & ~(kLarge - 1), to = (start + size) & ~(kLarge - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // a hint; refusal is fine
#endif
#if defined(MADV_POPULATE_WRITE)
  // Maps without writing, so the bytes stay as they are; older systems refuse it and fault as before.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = page > 0 ? start & ~(page - 1) : start;
  if (size) (void)madvise(reinterpret_cast<void*>(first), start + size - first, MADV_POPULATE_WRITE);
#endif
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

std::string UploadStore::begin(std::size_t size) {
  clear();  // the earlier bytes go before the new buffer is made
  id_ = newBridgeSecret();
  current_.emplace();
  if (size > kMaxUploadBytes) {
    current_->over_limit = true;
  } else {
    // Room for all of it, mapped now but filled only as the parts arrive:
    // zeroing it up front would cost another pass over 100 MiB.
    current_->bytes.reserve(size);
    prepareBuffer(current_->bytes.data(), size);
    size_ = size;
  }
  return id_;
}

std::optional<std::string> UploadStore::beginSealed(std::shared_ptr<const SealedFile> file) {
  if (!file || file->size() > kMaxUploadBytes) return std::nullopt;
  clear();
  id_ = newBridgeSecret();
  current_.emplace();
  size_ = file->size();
  received_ = size_;
  current_->sealed = std::move(file);
  return id_;
}

std::optional<std::string> UploadStore::receive(std::string_view id, std::size_t offset, const BodyReader& read) {
  if (!current_ || !sameSecret(id, id_)) return std::string("no upload of this window has that id");
  if (current_->over_limit) return std::string("the upload is over the limit and takes no bytes");
  if (current_->sealed) return std::string("the upload came whole in a sealed file and takes no parts");
  std::vector<std::uint8_t>& bytes = current_->bytes;
  if (offset > size_) {
    clear();
    return std::string("the part starts past the announced length");
  }
  // The part ends before the next one received starts, and starts after the previous one ends.
  auto next = parts_.lower_bound(offset);
  std::size_t room = (next == parts_.end() ? size_ : next->first) - offset;
  if (next != parts_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second > offset) room = 0;
  }
  // `bytes` holds everything up to the furthest byte received (gaps zero);
  // a part is read in steps, growing it only as far as it reads.
  constexpr std::size_t kStep = std::size_t(1) << 20;
  const std::size_t furthest = bytes.size();
  std::size_t got = 0;
  while (true) {
    std::uint8_t spare = 0;
    std::uint8_t* into = &spare;
    std::size_t want = 1;  // reading one byte past the room tells a part that does not fit
    if (got < room) {
      want = std::min(kStep, room - got);
      if (bytes.size() < offset + got + want) bytes.resize(offset + got + want);  // within the reserved room
      into = bytes.data() + offset + got;
    }
    std::ptrdiff_t n = read(into, want);
    if (n < 0 || static_cast<std::size_t>(n) > want) {
      clear();
      return std::string("the part could not be read");
    }
    if (n == 0) break;
    if (got >= room) {
      clear();
      return std::string("the part does not fit the announced length or overlaps another part");
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(std::max(furthest, offset + got));  // drops only room read ahead and not filled
  if (got > 0) {
    parts_.emplace(offset, got);
    received_ += got;
  }
  return std::nullopt;
}

std::optional<Upload> UploadStore::take(std::string_view id) {
  if (!current_ || !sameSecret(id, id_)) return std::nullopt;
  if (!complete()) {
    clear();
    return std::nullopt;
  }
  Upload out = std::move(*current_);
  clear();
  return out;
}

void UploadStore::clear() {
  current_.reset();
  id_.clear();
  received_ = 0;
  size_ = 0;
  parts_.clear();
}

}  // namespace qv::frame
