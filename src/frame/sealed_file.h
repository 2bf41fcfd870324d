// Bytes that a page's web process handed over as a file sealed against every
// change, instead of copying them into the host's memory (GTK: a memfd whose
// write, shrink, grow and seal seals are set). The host reads such a file
// where it is and never maps it; only the backend that receives descriptors
// makes one (sealed_file_linux.cpp), everything else just passes it on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qv::frame {

class SealedFile {
 public:
  virtual ~SealedFile() = default;
  virtual std::size_t size() const = 0;
  // The open descriptor, read-only in effect: its seals forbid every change.
  virtual int descriptor() const = 0;
  // Fills `out` from `offset`; false when the file cannot give all of it.
  virtual bool readAt(std::size_t offset, std::span<std::uint8_t> out) const = 0;
};

#if defined(__linux__)
// Takes ownership of `fd` (closed on every path) and keeps it only when it is
// a memfd with write, shrink, grow and seal all sealed, of exactly `announced`
// bytes, and no larger than `limit`. Otherwise nothing, and `*refusal` says why.
std::shared_ptr<const SealedFile> adoptSealedFile(int fd, std::uint64_t announced, std::size_t limit,
                                                  std::string* refusal);
#endif

}  // namespace qv::frame
