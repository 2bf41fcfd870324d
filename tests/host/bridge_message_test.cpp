#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "frame/bridge_message.h"
#include "frame/wtf8.h"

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
  // What the reader takes is JSON and nothing more: a payload kept as text
  // goes into a page's script as it came.
  for (std::string bad : {R"({"t":"\ud80"})", R"({"t":"\x"})", "{\"t\":\"a\tb\"}", "[1,]", "01", "1.", "-", "1e",
                          R"({"a" 1})", R"({"a":1,})", R"("abc)", "\"\xff\"", "\"\xc0\x80\"", "tru", "{} x", "NaN",
                          "+1", "'a'", R"({"event":"e","payload":})", R"({"event":"e","payload":{"t":1})",
                          R"({"event":"e","payload":[1 2]})", R"({"event":"e","payload":"\ud800)", "\"\u00e9\"\"\""})
    rows.push_back({"arguments not JSON", message("event:emit", bad), "unreadable arguments for `event:emit`"});
  rows.push_back({"arguments too deep", message("event:emit", deep), "unreadable arguments for `event:emit`: nested too deeply"});
  // A string that ends in an escaped backslash ends there: the nesting after it counts.
  rows.push_back({"too deep after a string ending in \\\\", message("event:emit", "[\"a\\\\\"," + deep + "]"),
                  "unreadable arguments for `event:emit`: nested too deeply"});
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
  // Brackets after an escaped quote are still inside the string.
  const std::string quoted = "[\"\\\"" + std::string(kMaxArgumentDepth + 1, '[') + "\\\\\"]";
  DecodedMessage in_string = decodeBridgeMessage(message("event:emit", quoted), kSecret);
  ASSERT_TRUE(in_string.message) << in_string.refusal;
  EXPECT_EQ(in_string.message->args[0], "\"" + std::string(kMaxArgumentDepth + 1, '[') + "\\");
}

// The texts JSON.stringify writes for any string a page holds: read into the
// host's form, written back the same.
TEST(BridgeMessage, ArgumentTextsKeepLoneSurrogatesAndNul) {
  struct Row {
    const char* what;
    std::string args;      // as a page's script sends them
    std::string text;      // args["t"] in the host's form
    std::string written;   // the arguments written back
  };
  const Row rows[] = {
      {"lone high surrogate", R"({"t":"a\ud800b"})", "a\xED\xA0\x80" "b", R"({"t":"a\ud800b"})"},
      {"lone low surrogate", R"({"t":"\udfff"})", "\xED\xBF\xBF", R"({"t":"\udfff"})"},
      {"high at the end", R"({"t":"x\uDBFF"})", "x\xED\xAF\xBF", R"({"t":"x\udbff"})"},
      {"high before a plain escape", R"({"t":"\ud800\u0041"})", "\xED\xA0\x80" "A", R"({"t":"\ud800A"})"},
      {"high before a pair", R"({"t":"\ud800\ud83d\ude00"})", "\xED\xA0\x80\xF0\x9F\x98\x80", "{\"t\":\"\\ud800\xF0\x9F\x98\x80\"}"},
      {"two lows", R"({"t":"\udc00\udc00"})", "\xED\xB0\x80\xED\xB0\x80", R"({"t":"\udc00\udc00"})"},
      {"pair as escapes", R"({"t":"\ud83d\ude00"})", "\xF0\x9F\x98\x80", "{\"t\":\"\xF0\x9F\x98\x80\"}"},
      {"U+0000", R"({"t":"a\u0000b"})", std::string("a\0b", 3), R"({"t":"a\u0000b"})"},
      {"plain text", R"({"t":"机房 \"A\"\\\/"})", "机房 \"A\"\\/", R"({"t":"机房 \"A\"\\/"})"},
  };
  for (const Row& row : rows) {
    DecodedMessage d = decodeBridgeMessage(message("window:set_title", row.args), kSecret);
    ASSERT_TRUE(d.message) << row.what << ": " << d.refusal;
    EXPECT_EQ(d.message->args["t"], row.text) << row.what;
    EXPECT_EQ(writeJsonText(d.message->args), row.written) << row.what;
  }
  // Numbers keep the kind nlohmann gives them, so commands read them alike.
  auto numbers = readJsonText(R"([0,-1,18446744073709551615,18446744073709551616,-9223372036854775809,1.5,1e2,-0.0])");
  ASSERT_TRUE(numbers);
  EXPECT_EQ(*numbers, nlohmann::json::parse(R"([0,-1,18446744073709551615,18446744073709551616,-9223372036854775809,1.5,1e2,-0.0])"));
  EXPECT_TRUE((*numbers)[0].is_number_unsigned());
  EXPECT_TRUE((*numbers)[1].is_number_integer());
  EXPECT_TRUE((*numbers)[3].is_number_float());
}

// An event's JSON text as one string (how the GTK frame hands it to a page):
// read back, it is the text again, escapes of lone surrogates included.
TEST(BridgeMessage, JsonStringOfATextReadsBackAsTheText) {
  const std::string texts[] = {
      R"({"event":"e","payload":{"t":"a\ud800b","rows":[["机房 \"A\"\\","\n"]]}})",
      std::string("tab\t nul\0 del\x7F end", 18),
      "\xE2\x80\xA8 line separator, pair \xF0\x9F\x98\x80",
      "raw lone surrogate \xED\xA0\x80",
      "",
  };
  for (const std::string& text : texts) {
    auto read = readJsonText(writeJsonString(text));
    ASSERT_TRUE(read && read->is_string()) << text;
    EXPECT_EQ(read->get<std::string>(), text);
  }
  EXPECT_EQ(writeJsonString(std::string("a\xFF\"", 3)), "\"a\xEF\xBF\xBD\\\"\"");  // no sequence: U+FFFD
  EXPECT_EQ(writeJsonString("\x01\x1F"), R"("\u0001\u001f")");
}

// An event's payload is kept as the text it came in: nothing of it is read
// again, rounded or reordered on the way to the listeners.
TEST(BridgeMessage, EventPayloadsStayText) {
  struct Row {
    const char* what;
    std::string name;
    std::string args;
    std::optional<std::string> payload;
  };
  const std::string table = R"({"z":["\ud800",1.50,12345678901234567890123,-0,{"b":1,"a":2}],"a":"\u0000"})";
  const Row rows[] = {
      {"emit", "event:emit", R"({"event":"e","payload":)" + table + "}", table},
      {"emit_to, payload first", "event:emit_to", R"({"payload":)" + table + R"(,"target":"w","event":"e"})", table},
      {"spaces around", "event:emit", R"({ "event" : "e" , "payload" :  "\udc00x"  })", R"("\udc00x")"},
      {"the last of two", "event:emit", R"({"event":"e","payload":1,"payload":[true]})", "[true]"},
      {"no payload", "event:emit", R"({"event":"e"})", std::nullopt},
      {"not an object", "event:emit", R"(["payload"])", std::nullopt},
      // Raw surrogate bytes (a UTF-16 message read losslessly) are no UTF-8: written as escapes.
      {"raw surrogate bytes", "event:emit", "{\"event\":\"e\",\"payload\":[\"a\xED\xA0\x80\"]}", R"(["a\ud800"])"},
  };
  for (const Row& row : rows) {
    DecodedMessage d = decodeBridgeMessage(message(row.name, row.args), kSecret);
    ASSERT_TRUE(d.message) << row.what << ": " << d.refusal;
    EXPECT_EQ(d.message->payload, row.payload) << row.what;
    if (d.message->args.is_object()) EXPECT_FALSE(d.message->args.contains("payload")) << row.what;
  }
  // Other calls read a member of that name like any other.
  DecodedMessage other = decodeBridgeMessage(message("rack_x", R"({"payload":"\ud800"})"), kSecret);
  ASSERT_TRUE(other.message);
  EXPECT_FALSE(other.message->payload);
  EXPECT_EQ(other.message->args["payload"], "\xED\xA0\x80");
}

// UTF-16 and the host's form of a text into each other, as the Windows
// frame hands titles, paths and messages over.
TEST(BridgeMessage, HostTextAndUtf16RoundTrip) {
  struct Row {
    const char* what;
    std::u16string utf16;
    std::string host;
  };
  const Row rows[] = {
      {"plain", u"机房 A", "机房 A"},
      {"lone high", u"a\xD800" u"b", "a\xED\xA0\x80" "b"},
      {"lone low at the start", u"\xDC00", "\xED\xB0\x80"},
      {"high at the end", u"x\xDBFF", "x\xED\xAF\xBF"},
      {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"U+0000", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(hostTextFromUtf16(row.utf16), row.host) << row.what;
    EXPECT_EQ(utf16FromHostText(row.host), row.utf16) << row.what;
  }
  // Bytes that start no sequence show as U+FFFD; a surrogate shows as one.
  EXPECT_EQ(utf16FromHostText("a\xFF\xC0\x80"), u"a\xFFFD\xFFFD\xFFFD");
  EXPECT_EQ(displayText("a\xED\xA0\x80\xFF" "b\xF0\x9F\x98\x80"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xF0\x9F\x98\x80");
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

// A large event's arguments come as the text of an upload: read from a
// sealed file or posted bytes, its payload kept as text like any other.
TEST(BridgeMessage, ArgumentsFromAnUploadAreReadAsTheirText) {
  struct Text : SealedFile {
    explicit Text(std::string t) : text(std::move(t)) {}
    std::string text;
    std::size_t size() const override { return text.size(); }
    int descriptor() const override { return -1; }
    bool readAt(std::size_t offset, std::span<std::uint8_t> out) const override {
      if (offset > text.size() || out.size() > text.size() - offset) return false;
      std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
      return true;
    }
  };
  const std::string args = R"({"target":"w","event":"e","payload":{"html":"<b class=\"x\">\ud800</b>"}})";
  auto by_upload = [](std::string name, std::string id) {
    RawMessage raw = message(std::move(name), "");
    raw.args.reset();
    raw.args_upload = std::move(id);
    return raw;
  };
  UploadStore store;
  auto id = store.beginSealed(std::make_shared<Text>(args));
  ASSERT_TRUE(id);
  DecodedMessage d = decodeBridgeMessage(by_upload("event:emit_to", *id), kSecret, &store);
  ASSERT_TRUE(d.message) << d.refusal;
  EXPECT_EQ(d.message->args["target"], "w");
  EXPECT_EQ(d.message->payload, R"({"html":"<b class=\"x\">\ud800</b>"})");
  EXPECT_FALSE(store.pending());

  // Posted bytes serve as well.
  std::string posted = store.begin(args.size());
  std::size_t at = 0;
  ASSERT_EQ(store.receive(posted, 0, [&](std::uint8_t* into, std::size_t n) {
    n = std::min(n, args.size() - at);
    std::copy_n(args.begin() + static_cast<std::ptrdiff_t>(at), n, into);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  }), std::nullopt);
  EXPECT_TRUE(decodeBridgeMessage(by_upload("event:emit", posted), kSecret, &store).message);

  const std::string none = "unreadable arguments for `event:emit`: no pending upload of this window holds them";
  auto unread = store.beginSealed(std::make_shared<Text>("{}"));
  struct Row {
    const char* what;
    RawMessage raw;
    UploadStore* store;
    std::string refusal;
  };
  RawMessage both = by_upload("event:emit", *unread);
  both.args = "{}";
  Row rows[] = {
      {"an id never given", by_upload("event:emit", std::string(32, 'a')), &store, none},
      {"no store", by_upload("event:emit", *unread), nullptr, none},
      {"arguments both ways", std::move(both), &store, "unreadable call"},
      {"over the limit", by_upload("event:emit", store.begin(kMaxUploadBytes + 1)), &store, none},
  };
  for (Row& row : rows) {
    DecodedMessage r = decodeBridgeMessage(std::move(row.raw), kSecret, row.store);
    EXPECT_FALSE(r.message) << row.what;
    EXPECT_EQ(r.refusal, row.refusal) << row.what;
  }
  // Text that is not JSON is refused as any other arguments are.
  auto bad = store.beginSealed(std::make_shared<Text>(R"({"event":"e","payload":1,)"));
  EXPECT_EQ(decodeBridgeMessage(by_upload("event:emit", *bad), kSecret, &store).refusal, "unreadable arguments for `event:emit`");
}

TEST(BridgeMessage, SecretsDifferPerLoad) {
  std::string a = newBridgeSecret(), b = newBridgeSecret();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qv::frame
