#include "frame/upload_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::frame {
namespace {

// A body handed out in reads of at most `step` bytes; `fail_at` makes the
// read at that position fail.
struct Body {
  std::vector<std::uint8_t> bytes;
  std::size_t step = 3;
  std::size_t at = 0;
  std::size_t fail_at = SIZE_MAX;
  std::ptrdiff_t operator()(std::uint8_t* into, std::size_t size) {
    if (at >= fail_at) return -1;
    std::size_t n = std::min({size, step, bytes.size() - at});
    std::memcpy(into, bytes.data() + at, n);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  }
};

BodyReader body(std::vector<std::uint8_t> bytes, std::size_t step = 3) {
  return [b = Body{std::move(bytes), step}](std::uint8_t* into, std::size_t size) mutable { return b(into, size); };
}

std::vector<std::uint8_t> range(std::uint8_t from, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(from + i);
  return out;
}

TEST(UploadStore, PartsInAnyOrderMakeTheBytesTakenOnce) {
  UploadStore store;
  std::string id = store.begin(10);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_FALSE(store.complete());
  EXPECT_EQ(store.receive(id, 6, body(range(6, 4))), std::nullopt);
  EXPECT_EQ(store.receive(id, 0, body(range(0, 3), 1)), std::nullopt);
  EXPECT_FALSE(store.complete());
  std::string other = id;
  other[0] = other[0] == '0' ? '1' : '0';
  EXPECT_EQ(store.take(other), std::nullopt);  // another id leaves it pending
  EXPECT_TRUE(store.pending());
  EXPECT_EQ(store.receive(id, 3, body(range(3, 3))), std::nullopt);
  EXPECT_TRUE(store.complete());
  auto upload = store.take(id);
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->bytes, range(0, 10));
  EXPECT_FALSE(upload->over_limit);
  EXPECT_FALSE(store.pending());
  EXPECT_EQ(store.take(id), std::nullopt);  // once only
  EXPECT_TRUE(store.receive(id, 0, body({1})));
}

TEST(UploadStore, ANewUploadReplacesThePendingOne) {
  UploadStore store;
  std::string first = store.begin(2);
  ASSERT_EQ(store.receive(first, 0, body({1, 2})), std::nullopt);
  std::string second = store.begin(1);
  EXPECT_NE(first, second);
  EXPECT_EQ(store.take(first), std::nullopt);
  EXPECT_TRUE(store.pending());  // a wrong id does not drop the newer one
  EXPECT_TRUE(store.receive(first, 0, body({9})));
  ASSERT_EQ(store.receive(second, 0, body({7})), std::nullopt);
  EXPECT_EQ(store.take(second)->bytes, (std::vector<std::uint8_t>{7}));
}

TEST(UploadStore, PartsThatDoNotFitDropTheUpload) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> good;
    std::size_t offset;
    std::vector<std::uint8_t> bad;
  };
  const std::vector<Row> rows = {
      {"past the end", {}, 4, range(0, 1)},
      {"starting past the length", {}, 9, {}},
      {"longer than announced", {}, 0, range(0, 5)},
      {"over the start of a later part", {{2, range(2, 2)}}, 0, range(0, 3)},
      {"inside an earlier part", {{0, range(0, 3)}}, 2, range(2, 1)},
      {"the same part twice", {{0, range(0, 2)}}, 0, range(0, 2)},
  };
  for (const Row& row : rows) {
    UploadStore store;
    std::string id = store.begin(4);
    for (const auto& [offset, bytes] : row.good)
      ASSERT_EQ(store.receive(id, offset, body(bytes)), std::nullopt) << row.what;
    EXPECT_TRUE(store.receive(id, row.offset, body(row.bad))) << row.what;
    EXPECT_FALSE(store.pending()) << row.what;
    EXPECT_EQ(store.take(id), std::nullopt) << row.what;
  }
  // A body that cannot be read, and a message taking an upload with parts missing.
  UploadStore store;
  std::string id = store.begin(4);
  Body failing{range(0, 4), 1, 0, 2};
  EXPECT_TRUE(store.receive(id, 0, [&](std::uint8_t* into, std::size_t n) { return failing(into, n); }));
  EXPECT_FALSE(store.pending());
  id = store.begin(4);
  ASSERT_EQ(store.receive(id, 0, body(range(0, 2))), std::nullopt);
  EXPECT_EQ(store.take(id), std::nullopt);
  EXPECT_FALSE(store.pending());
}

TEST(UploadStore, TheLimitAndEmptyUploads) {
  UploadStore store;
  // Over the limit: nothing is kept and no part is taken, but the message
  // still finds the upload, to be refused in the user's language.
  std::string id = store.begin(kMaxUploadBytes + 1);
  EXPECT_TRUE(store.complete());
  EXPECT_TRUE(store.receive(id, 0, body({1})));
  auto over = store.take(id);
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->over_limit);
  EXPECT_TRUE(over->bytes.empty());

  id = store.begin(0);
  EXPECT_TRUE(store.complete());
  auto empty = store.take(id);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->over_limit);
  EXPECT_TRUE(empty->bytes.empty());

  // Exactly the limit is an ordinary upload.
  id = store.begin(kMaxUploadBytes);
  EXPECT_FALSE(store.complete());
  std::vector<std::uint8_t> big(kMaxUploadBytes, 0x5a);
  ASSERT_EQ(store.receive(id, 0, body(big, 1 << 20)), std::nullopt);
  auto full = store.take(id);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->bytes.size(), kMaxUploadBytes);
  EXPECT_EQ(full->bytes.back(), 0x5a);

  store.begin(3);
  store.clear();
  EXPECT_FALSE(store.pending());
}

// A memory file holding `bytes`, with the given seals added.
int memoryFile(const std::vector<std::uint8_t>& bytes, int seals) {
  int fd = memfd_create("upload-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (seals) {
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
  }
  return fd;
}

constexpr int kAllSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(SealedUpload, OnlyAFullySealedMemoryFileOfTheAnnouncedLengthIsKept) {
  const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7};
  struct Row {
    const char* what;
    std::function<int()> make;
    std::uint64_t announced;
    bool kept;
  };
  const std::vector<Row> rows = {
      {"sealed against every change", [&] { return memoryFile(png, kAllSeals); }, png.size(), true},
      {"not sealed", [&] { return memoryFile(png, 0); }, png.size(), false},
      {"still writable", [&] { return memoryFile(png, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL); }, png.size(), false},
      {"still growable", [&] { return memoryFile(png, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_SEAL); }, png.size(), false},
      {"seals still open to change", [&] { return memoryFile(png, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW); }, png.size(), false},
      {"shorter than announced", [&] { return memoryFile(png, kAllSeals); }, png.size() + 1, false},
      {"longer than announced", [&] { return memoryFile(png, kAllSeals); }, png.size() - 1, false},
      {"a regular file", [&] {
         char name[] = "/tmp/qv-upload-XXXXXX";
         int fd = mkstemp(name);
         unlink(name);
         EXPECT_EQ(write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
         return fd;
       }, png.size(), false},
      {"a pipe", [] {
         int ends[2];
         EXPECT_EQ(pipe(ends), 0);
         close(ends[1]);
         return ends[0];
       }, 0, false},
      {"no descriptor", [] { return -1; }, 0, false},
  };
  for (const Row& row : rows) {
    int fd = row.make();
    std::string refusal;
    auto file = adoptSealedFile(fd, row.announced, kMaxUploadBytes, &refusal);
    EXPECT_EQ(file != nullptr, row.kept) << row.what << ": " << refusal;
    if (!file) {
      EXPECT_FALSE(refusal.empty()) << row.what;
      if (fd >= 0) {
        EXPECT_FALSE(isOpen(fd)) << row.what << ": a refused descriptor is closed";
      }
      continue;
    }
    EXPECT_EQ(file->size(), png.size());
    std::vector<std::uint8_t> back(png.size());
    ASSERT_TRUE(file->readAt(0, back));
    EXPECT_EQ(back, png);
    EXPECT_FALSE(file->readAt(1, back)) << "reading past the end";
  }

  // The limit counts the announced length against the host's, before anything is kept.
  std::string refusal;
  EXPECT_EQ(adoptSealedFile(memoryFile(png, kAllSeals), png.size(), png.size() - 1, &refusal), nullptr);
  EXPECT_NE(refusal.find("limit"), std::string::npos) << refusal;
  EXPECT_NE(adoptSealedFile(memoryFile(png, kAllSeals), png.size(), png.size(), &refusal), nullptr);
}

// A file that claims a size without holding one: the store trusts only the
// size, so a test file over the limit needs no 100 MiB.
struct ClaimedFile : SealedFile {
  std::size_t claimed;
  explicit ClaimedFile(std::size_t n) : claimed(n) {}
  std::size_t size() const override { return claimed; }
  int descriptor() const override { return -1; }
  bool readAt(std::size_t, std::span<std::uint8_t>) const override { return false; }
};

TEST(SealedUpload, TakenOnceByItsIdAndClosedWhenDropped) {
  const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
  UploadStore store;
  int fd = memoryFile(png, kAllSeals);
  std::string refusal;
  auto id = store.beginSealed(adoptSealedFile(fd, png.size(), kMaxUploadBytes, &refusal));
  ASSERT_TRUE(id) << refusal;
  EXPECT_EQ(id->size(), 32u);
  EXPECT_TRUE(store.complete());
  EXPECT_TRUE(store.receive(*id, 0, body({1}))) << "a sealed upload takes no parts";
  std::string other = *id;
  other[0] = other[0] == '0' ? '1' : '0';
  EXPECT_EQ(store.take(other), std::nullopt) << "an unknown id";
  EXPECT_TRUE(store.pending());
  auto taken = store.take(*id);
  ASSERT_TRUE(taken && taken->sealed);
  EXPECT_TRUE(taken->bytes.empty());
  EXPECT_EQ(taken->sealed->descriptor(), fd);
  EXPECT_EQ(store.take(*id), std::nullopt) << "once only";
  taken.reset();
  EXPECT_FALSE(isOpen(fd)) << "closed once its message is done with it";

  // Unclaimed, it is closed when a new upload replaces it, when the document
  // changes (clear), and when the store goes with its window.
  const std::vector<std::function<void(UploadStore&)>> drops = {
      [](UploadStore& s) { s.begin(3); },
      [&](UploadStore& s) { s.beginSealed(adoptSealedFile(memoryFile(png, kAllSeals), png.size(), kMaxUploadBytes, nullptr)); },
      [](UploadStore& s) { s.clear(); },
  };
  for (std::size_t i = 0; i <= drops.size(); ++i) {
    auto s = std::make_unique<UploadStore>();
    int f = memoryFile(png, kAllSeals);
    ASSERT_TRUE(s->beginSealed(adoptSealedFile(f, png.size(), kMaxUploadBytes, nullptr)));
    if (i < drops.size()) drops[i](*s);
    else s.reset();
    EXPECT_FALSE(isOpen(f)) << "drop " << i;
  }

  // The store holds nothing over its limit: such a file is refused and the
  // pending upload stays.
  std::string kept = store.begin(2);
  EXPECT_EQ(store.beginSealed(std::make_shared<ClaimedFile>(kMaxUploadBytes + 1)), std::nullopt);
  EXPECT_EQ(store.beginSealed(nullptr), std::nullopt);
  EXPECT_TRUE(store.pending());
  ASSERT_EQ(store.receive(kept, 0, body({1, 2})), std::nullopt);
  EXPECT_EQ(store.take(kept)->bytes, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_TRUE(store.beginSealed(std::make_shared<ClaimedFile>(kMaxUploadBytes)));
}

}  // namespace
}  // namespace qv::frame
