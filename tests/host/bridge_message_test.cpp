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

TEST(BridgeMessage, SecretsDifferPerLoad) {
  std::string a = newBridgeSecret(), b = newBridgeSecret();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qv::frame
