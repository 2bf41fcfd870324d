#include <gtest/gtest.h>

#include <string>

#include "frame/bridge_message.h"

namespace qv::frame {
namespace {

const std::string kSecret = "00112233445566778899aabbccddeeff";

RawMessage message(std::string name, std::string args, std::vector<RawBinary> bin = {}) {
  RawMessage raw;
  raw.is_object = true;
  raw.name = std::move(name);
  raw.secret = kSecret;
  raw.args = std::move(args);
  raw.bin_kind = bin.empty() ? RawMessage::Bin::Absent : RawMessage::Bin::Object;
  raw.bin = std::move(bin);
  return raw;
}

TEST(BridgeMessage, MalformedMessagesAreRefused) {
  const std::string save_args = R"({"path":"/tmp/x.png","language":"en"})";
  std::string deep = std::string(kMaxArgumentDepth + 1, '[') + std::string(kMaxArgumentDepth + 1, ']');
  struct Row {
    const char* what;
    RawMessage raw;
    std::string refusal;
  };
  std::vector<Row> rows;
  // The page script of the report: a binary entry that is not Base64.
  rows.push_back({"bytes not Base64", message("save_export", save_args, {{"bytes", "iVBO!!"}}),
                  "invalid argument `bytes` for command `save_export`: unreadable bytes"});
  rows.push_back({"bytes not a string", message("save_export", save_args, {{"bytes", std::nullopt}}),
                  "invalid argument `bytes` for command `save_export`: unreadable bytes"});
  rows.push_back({"the second entry bad", message("save_export", save_args, {{"a", "AAAA"}, {"b", "AAA"}}),
                  "invalid argument `b` for command `save_export`: unreadable bytes"});
  rows.push_back({"padding inside", message("x", "{}", {{"bytes", "AA==AAAA"}}),
                  "invalid argument `bytes` for command `x`: unreadable bytes"});
  {
    RawMessage r = message("save_export", save_args);
    r.bin_kind = RawMessage::Bin::Other;  // "bin" a string or a number
    rows.push_back({"bin not an object", std::move(r), "unreadable call"});
  }
  {
    RawMessage r = message("x", "{}");
    r.is_object = false;
    rows.push_back({"not an object", std::move(r), "unreadable call"});
  }
  {
    RawMessage r = message("x", "{}");
    r.name.reset();
    rows.push_back({"no name", std::move(r), "unreadable call"});
  }
  {
    RawMessage r = message("x", "{}");
    r.args.reset();
    rows.push_back({"no arguments", std::move(r), "unreadable call"});
  }
  rows.push_back({"arguments not JSON", message("x", "{", {}), "unreadable arguments for `x`"});
  rows.push_back({"arguments too deep", message("event:emit", deep), "unreadable arguments for `event:emit`: nested too deeply"});
  const std::string frame_only = "the bridge answers only the main frame of the application's own pages";
  {
    RawMessage r = message("save_export", save_args);
    r.secret.reset();  // what a frame without the API sends
    rows.push_back({"no secret", std::move(r), frame_only});
  }
  for (std::string wrong : std::vector<std::string>{"", kSecret.substr(1), kSecret + "0", "10112233445566778899aabbccddeeff"}) {
    RawMessage r = message("save_export", save_args);
    r.secret = wrong;
    rows.push_back({"wrong secret", std::move(r), frame_only});
  }
  for (Row& row : rows) {
    DecodedMessage d = decodeBridgeMessage(std::move(row.raw), kSecret);
    EXPECT_FALSE(d.message) << row.what;
    EXPECT_EQ(d.refusal, row.refusal) << row.what;
  }
  // Before any page has loaded there is no secret, and nothing matches it.
  RawMessage r = message("x", "{}");
  r.secret = "";
  EXPECT_EQ(decodeBridgeMessage(std::move(r), "").refusal, frame_only);
}

TEST(BridgeMessage, WellFormedMessagesAreDecoded) {
  std::string nested = std::string(kMaxArgumentDepth, '[') + std::string(kMaxArgumentDepth, ']');
  DecodedMessage d = decodeBridgeMessage(
      message("save_export", R"({"path":"/tmp/x.png","n":[1,"[{"]})", {{"bytes", "iVBORw0KGgo="}, {"empty", ""}, {"two", "AAE="}}),
      kSecret);
  ASSERT_TRUE(d.message) << d.refusal;
  EXPECT_EQ(d.message->name, "save_export");
  EXPECT_EQ(d.message->args["path"], "/tmp/x.png");
  EXPECT_EQ(d.message->args["n"][1], "[{");  // brackets inside strings do not count as nesting
  EXPECT_EQ(d.message->binary.at("bytes"), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  EXPECT_TRUE(d.message->binary.at("empty").empty());
  EXPECT_EQ(d.message->binary.at("two"), (std::vector<std::uint8_t>{0, 1}));
  DecodedMessage deep = decodeBridgeMessage(message("event:emit", nested), kSecret);
  ASSERT_TRUE(deep.message) << deep.refusal;
  EXPECT_EQ(deep.message->args.dump().size(), nested.size());
}

TEST(BridgeMessage, UploadEntriesTakeTheWindowsPendingUploadOnce) {
  const std::string args = R"({"path":"/tmp/x.png"})";
  auto upload_entry = [](std::string key, std::string id) {
    RawBinary b{std::move(key)};
    b.upload = std::move(id);
    return b;
  };
  auto fill = [](UploadStore& store, std::vector<std::uint8_t> bytes) {
    std::string id = store.begin(bytes.size());
    std::size_t at = 0;
    EXPECT_EQ(store.receive(id, 0, [&](std::uint8_t* into, std::size_t n) {
      n = std::min(n, bytes.size() - at);
      std::copy_n(bytes.begin() + at, n, into);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    }), std::nullopt);
    return id;
  };
  UploadStore store;
  std::string id = fill(store, {0x89, 'P', 'N', 'G'});
  // Without the secret nothing is taken.
  RawMessage stranger = message("save_export", args, {upload_entry("bytes", id)});
  std::string guessed = kSecret;
  guessed[0] = 'f';
  stranger.secret = guessed;
  EXPECT_FALSE(decodeBridgeMessage(std::move(stranger), kSecret, &store).message);
  EXPECT_TRUE(store.pending());

  DecodedMessage d = decodeBridgeMessage(message("save_export", args, {upload_entry("bytes", id), {"tail", "AAE="}}), kSecret, &store);
  ASSERT_TRUE(d.message) << d.refusal;
  EXPECT_EQ(d.message->binary.at("bytes"), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(d.message->binary.at("tail"), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_TRUE(d.message->over_limit.empty());
  EXPECT_FALSE(store.pending());

  const std::string refused = "invalid argument `bytes` for command `save_export`: no pending upload of this window has that id";
  struct Row {
    const char* what;
    std::string id;
    UploadStore* store;
  };
  UploadStore other;  // another window's store, holding an upload of its own
  std::string others = fill(other, {1, 2});
  std::string fresh = fill(store, {3});
  for (const Row& row : std::vector<Row>{{"used twice", id, &store},
                                         {"another window's id", others, &store},
                                         {"an id never given", std::string(32, 'a'), &store},
                                         {"no store (a backend without uploads)", fresh, nullptr}}) {
    DecodedMessage r = decodeBridgeMessage(message("save_export", args, {upload_entry("bytes", row.id)}), kSecret, row.store);
    EXPECT_FALSE(r.message) << row.what;
    EXPECT_EQ(r.refusal, refused) << row.what;
  }
  EXPECT_TRUE(other.pending());
  EXPECT_TRUE(store.pending());  // a wrong id leaves the window's own upload in place
  // An entry that is neither text nor an upload reference.
  EXPECT_EQ(decodeBridgeMessage(message("save_export", args, {RawBinary{"bytes"}}), kSecret, &store).refusal,
            "invalid argument `bytes` for command `save_export`: unreadable bytes");

  // An upload announced over the limit arrives as a mark, without bytes.
  std::string big = store.begin(kMaxUploadBytes + 1);
  DecodedMessage over = decodeBridgeMessage(message("save_export", args, {upload_entry("bytes", big)}), kSecret, &store);
  ASSERT_TRUE(over.message) << over.refusal;
  EXPECT_EQ(over.message->over_limit, std::set<std::string>{"bytes"});
  EXPECT_TRUE(over.message->binary.at("bytes").empty());

  // A sealed-file upload reaches the command as that file, not as bytes.
  struct Claimed : SealedFile {
    std::size_t size() const override { return 4; }
    int descriptor() const override { return -1; }
    bool readAt(std::size_t, std::span<std::uint8_t>) const override { return false; }
  };
  auto file = std::make_shared<Claimed>();
  auto sealed = store.beginSealed(file);
  ASSERT_TRUE(sealed);
  DecodedMessage whole = decodeBridgeMessage(message("save_export", args, {upload_entry("bytes", *sealed)}), kSecret, &store);
  ASSERT_TRUE(whole.message) << whole.refusal;
  EXPECT_EQ(whole.message->sealed.at("bytes"), file);
  EXPECT_FALSE(whole.message->binary.count("bytes"));
  EXPECT_TRUE(whole.message->over_limit.empty());
  EXPECT_FALSE(store.pending());
}

TEST(BridgeMessage, SecretsDifferPerLoad) {
  std::string a = newBridgeSecret(), b = newBridgeSecret();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qv::frame
