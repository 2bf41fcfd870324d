#include "frame/upload_store.h"

#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
}  // namespace qv::frame
