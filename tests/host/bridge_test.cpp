// The frame layer every backend shares, against a backend of recorded
// primitives: reading calls, the own-page and capability checks, commands,
// events between windows, window requests and save-dialog arguments.
#include <gtest/gtest.h>

#include <map>

#include "frame/bridge.h"
#include "frame/host.h"
#include "frame/uri_rules.h"

namespace qv::frame {
namespace {

// Records what the bridge hands a window so a test can inspect it afterwards; monitor, size and
// scale answers are fixed for every test.
struct FakeWindow : BackendWindow {
  std::string label_text;
  // posted and posted_text are filled together: the parsed value for structural comparisons, the
  // raw text for byte-exact checks of what a page's script would receive.
  std::vector<Json> posted;
  std::vector<std::string> posted_text;  // as a page's script receives it
  std::string title_text;
  std::optional<SaveDialogRequest> dialog;
  const std::string& label() const override { return label_text; }
  std::optional<Monitor> currentMonitor(bool*) override { return std::nullopt; }
  bool setInnerSize(double, double) override { return true; }
  bool center() override { return true; }
  void postEvent(const std::string& m) override {
    posted_text.push_back(m);
    posted.push_back(readJsonText(m).value());
  }
  void setTitle(const std::string& t) override { title_text = t; }
  std::string title() const override { return title_text; }
  // Holds the bridge's reply callback for an open save dialog; a test invokes it later to play the
  // user's answer, so the reply arrives after handle has returned.
  std::optional<PageReply> pending;  // answered by the test
  void saveDialog(const SaveDialogRequest& r, PageReply reply) override {
    dialog = r;
    pending = std::move(reply);
  }
  double scaleFactor() const override { return 1.5; }
  std::pair<int, int> innerSize() const override { return {1470, 930}; }
  std::pair<int, int> outerSize() const override { return {1486, 969}; }
};

// Windows live in a std::map, whose element references survive later insertions, so a test can
// keep the FakeWindow& from add while adding more windows; windowLabels also comes out sorted.
struct FakeBackend : Backend {
  std::map<std::string, FakeWindow> windows;
  std::vector<WindowConfig> created;
  BackendWindow* findWindow(const std::string& label) override {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }
  std::vector<std::string> windowLabels() const override {
    std::vector<std::string> out;
    for (auto& [l, w] : windows) out.push_back(l);
    return out;
  }
  // Records each request and registers a window under its label, so a second request for the same
  // label finds it open; the window-request test sees the empty result answered as success.
  std::optional<std::string> createWindow(const WindowConfig& cfg) override {
    created.push_back(cfg);
    windows[cfg.label].label_text = cfg.label;
    return std::nullopt;
  }
  std::string frameVersion() const override { return "test"; }
  // operator[] creates the window when absent and reuses it otherwise, so adding an existing label
  // only resets its label text.
  FakeWindow& add(const std::string& label) {
    windows[label].label_text = label;
    return windows[label];
  }
};

// Collects one reply; value keeps its default-constructed value when no reply comes, which the
// dialog tests rely on.
struct Answer {
  bool answered = false, ok = false;
  Json value;
};

// Members are declared in the order the bridge needs: ctx and backend are built before bridge,
// whose initializer takes both.
struct Fixture {
  AppContext ctx = build_app_context(AssetTable{});
  FakeBackend backend;
  std::vector<std::string> commands;
  // Stands in for the application's commands: it logs every name it is given, declines every name
  // but save_export by returning false, and answers save_export with true only when path is among
  // the window's chosen paths, so a test reads a dialog's choice as the value true or false.
  Bridge bridge{ctx, [this](CommandCall& c) {
                  commands.push_back(c.name());
                  if (c.name() != "save_export") return false;
                  // Answers whether the dialog chose this path for the window.
                  c.resolve(c.chosenPaths().contains(c.stringArg("path").value_or("")));
                  return true;
                },
                true, backend};
  // Feeds an already-parsed message through handle, which needs no secret: the tests using it
  // never call newDocument. own defaults to true so most calls exercise only the capability and
  // argument checks.
  Answer call(const std::string& label, const std::string& name, Json args, bool own = true) {
    Answer a;
    int count = 0;
    bridge.handle(*backend.findWindow(label), own, BridgeMessage{name, std::move(args), {}}, [&](bool ok, const Json& v) {
      ++count;
      a.answered = true;
      a.ok = ok;
      a.value = v;
    });
    // Every message handled here must be answered exactly once before handle returns; the dialog
    // tests call handle directly because a dialog answers later.
    EXPECT_EQ(count, 1) << name;
    return a;
  }
};

// Messages read by receive carry a name, a secret, args as JSON text and a bin part; only the
// secret from the window's latest newDocument opens them.
TEST(Bridge, MessagesNeedTheSecretOfTheWindowsDocument) {
  Fixture f;
  FakeWindow& main = f.backend.add("main");
  const std::string first = f.bridge.newDocument("main");
  auto send = [&](const Json& message, bool own = true) {
    Answer a;
    f.bridge.receive(main, own, rawMessageFromJson(Json(message)), [&](bool ok, const Json& v) {
      a.answered = true;
      a.ok = ok;
      a.value = v;
    });
    EXPECT_TRUE(a.answered);
    return a;
  };
  // args is a string holding JSON, not a nested object, as receive reads it.
  Json title = {{"name", "window:set_title"}, {"secret", first}, {"args", R"({"title":"机房"})"}, {"bin", nullptr}};
  EXPECT_TRUE(send(title).ok);
  EXPECT_EQ(main.title_text, "机房");
  // The right secret still fails when the message does not come from an own page.
  EXPECT_FALSE(send(title, /*own=*/false).ok);
  Json bytes = {{"name", "save_export"}, {"secret", first}, {"args", R"({"path":"/a.png"})"}, {"bin", {{"bytes", "iVBO"}}}};
  // ok only reports that save_export ran; its value is false here because no dialog chose "/a.png"
  // for this window.
  EXPECT_TRUE(send(bytes).ok);
  // A new document gets a new secret; the old one opens nothing.
  const std::string second = f.bridge.newDocument("main");
  EXPECT_NE(second, first);
  EXPECT_FALSE(send(title).ok);
  title["secret"] = second;
  EXPECT_TRUE(send(title).ok);
  // Each is refused for its own reason: not an object, no secret, args that are not complete JSON,
  // and bytes given as a number instead of text.
  const Json bad[] = {Json(5), Json{{"name", "window:set_title"}, {"args", "{}"}},
                      Json{{"name", "window:set_title"}, {"secret", second}, {"args", "{"}},
                      Json{{"name", "save_export"}, {"secret", second}, {"args", "{}"}, {"bin", {{"bytes", 7}}}}};
  for (const Json& m : bad) EXPECT_FALSE(send(m).ok) << m.dump();
}

// A document announced for the window's main frame takes over at its commit
// only: until then (and for good, when the response is never shown) the
// current document keeps its secret and its listeners.
TEST(Bridge, AnAnnouncedDocumentTakesOverAtItsCommit) {
  // nextDocument hands out a secret ahead of a commit, whereas newDocument, used by the other
  // tests, makes its secret current at once.
  Fixture f;
  FakeWindow& main = f.backend.add("main");
  auto title = [&](const std::string& secret) {
    Answer a;
    Json m = {{"name", "window:set_title"}, {"secret", secret}, {"args", R"({"title":"x"})"}, {"bin", nullptr}};
    f.bridge.receive(main, true, rawMessageFromJson(std::move(m)), [&](bool ok, const Json&) {
      a.answered = true;
      a.ok = ok;
    });
    return a.answered && a.ok;
  };
  const std::string first = f.bridge.nextDocument("main");
  EXPECT_FALSE(title(first));  // nothing committed yet
  f.bridge.documentCommitted("main");
  EXPECT_TRUE(title(first));
  ASSERT_TRUE(f.call("main", "event:listen", {{"event", "rack-probe"}}).ok);

  // A second announcement before any commit leaves the committed document, its secret and its
  // rack-probe listener in place.
  const std::string never_shown = f.bridge.nextDocument("main");
  EXPECT_NE(never_shown, first);
  EXPECT_TRUE(title(first));
  EXPECT_FALSE(title(never_shown));
  // main's own listener hears main's emit, so one post here shows the listener survived the
  // announcement.
  f.call("main", "event:emit", {{"event", "rack-probe"}});
  EXPECT_EQ(main.posted.size(), 1u);

  // Announcing next replaces the never-shown announcement, so this commit makes next current and
  // refuses both earlier secrets.
  const std::string next = f.bridge.nextDocument("main");
  f.bridge.documentCommitted("main");
  EXPECT_FALSE(title(first));
  EXPECT_FALSE(title(never_shown));
  EXPECT_TRUE(title(next));
  f.call("main", "event:emit", {{"event", "rack-probe"}});
  EXPECT_EQ(main.posted.size(), 1u);  // the new document has not listened
  // A commit that nobody announced keeps the secret; listeners go.
  ASSERT_TRUE(f.call("main", "event:listen", {{"event", "rack-probe"}}).ok);
  // The listener added just before this commit is the one dropped, so the emit below still leaves
  // the count at one.
  f.bridge.documentCommitted("main");
  EXPECT_TRUE(title(next));
  f.call("main", "event:emit", {{"event", "rack-probe"}});
  EXPECT_EQ(main.posted.size(), 1u);
}

// Uploads: heard only from the window's current own document with its
// secret; refused requests are not read. A part lands in the window's store,
// and one message takes it; another window's store knows nothing of it.
TEST(Bridge, UploadsNeedTheSecretOfTheWindowsDocument) {
  Fixture f;
  FakeWindow& main = f.backend.add("main");
  f.backend.add("rack-preview-1");
  const std::string secret = f.bridge.newDocument("main");
  const std::string other_secret = f.bridge.newDocument("rack-preview-1");
  int reads = 0;
  // Builds an upload request from a header map and a body; reads counts each call of the body
  // reader so the test can tell whether a refused request ever read its body.
  auto post = [&](const std::string& label, std::map<std::string, std::string> headers, std::vector<std::uint8_t> body = {},
                  bool own = true, std::string method = "POST") {
    UploadRequest r;
    r.method = std::move(method);
    r.header = [headers](const char* name) -> std::optional<std::string> {
      auto it = headers.find(name);
      return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // at is the read position into body; each body call copies at most size bytes from there and
    // advances it, returning 0 once body is used up.
    std::size_t at = 0;
    r.body = [&, body](std::uint8_t* into, std::size_t size) {
      ++reads;
      std::size_t n = std::min(size, body.size() - at);
      std::copy_n(body.begin() + at, n, into);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    };
    return f.bridge.receiveUpload(label, own, r);
  };
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Beginning an upload sends the secret and the total length, eight bytes to match png, and gets
  // back JSON with the id that later parts name.
  UploadAnswer begun = post("main", {{kUploadSecretHeader, secret}, {kUploadLengthHeader, "8"}});
  ASSERT_EQ(begun.status, 200) << begun.text;
  Json announced = Json::parse(begun.text);
  const std::string id = announced["id"];
  EXPECT_EQ(announced["parts"], true);

  struct Row {
    const char* what;
    std::string label;
    std::map<std::string, std::string> headers;
    bool own;
    std::string method;
    int status;
  };
  // A part names its upload by id and its start offset; it has no Origin header, and rows add one
  // where they need it.
  const std::map<std::string, std::string> part = {{kUploadSecretHeader, secret}, {kUploadIdHeader, id}, {kUploadOffsetHeader, "0"}};
  // Returns a copy of h with key set to value, or removed when value is empty; h is taken by value
  // so part itself never changes.
  auto with = [&](std::map<std::string, std::string> h, const char* key, std::optional<std::string> value) {
    if (value) h[key] = *value;
    else h.erase(key);
    return h;
  };
  // Every row is refused: 403 when window, secret, page or origin do not match, 405 for the wrong
  // method, 400 for malformed headers or an id that belongs to another window's upload.
  const Row rows[] = {
      {"no secret", "main", with(part, kUploadSecretHeader, std::nullopt), true, "POST", 403},
      {"a guessed secret", "main", with(part, kUploadSecretHeader, std::string(32, '0')), true, "POST", 403},
      {"another window's secret", "main", with(part, kUploadSecretHeader, other_secret), true, "POST", 403},
      {"a sandboxed document", "main", with(part, "Origin", "null"), true, "POST", 403},
      {"a foreign origin", "main", with(part, "Origin", "https://example.com"), true, "POST", 403},
      {"not an own page", "main", part, false, "POST", 403},
      {"a window never loaded", "editor", part, true, "POST", 403},
      {"not a POST", "main", part, true, "GET", 405},
      {"an offset not in digits", "main", with(part, kUploadOffsetHeader, "-1"), true, "POST", 400},
      {"a length not in digits", "main", {{kUploadSecretHeader, secret}, {kUploadLengthHeader, "8 "}}, true, "POST", 400},
      {"another window's id", "rack-preview-1", with(with(part, kUploadSecretHeader, other_secret), "Origin", std::string(kOrigin)),
       true, "POST", 400},
  };
  // All rows send the same eight-byte body, so any read of a refused body would show in reads.
  for (const Row& row : rows) EXPECT_EQ(post(row.label, row.headers, png, row.own, row.method).status, row.status) << row.what;
  EXPECT_EQ(reads, 0);  // no refused body was read

  // The same part with the page's own origin is accepted and its body is read, filling the eight
  // announced bytes from offset 0.
  ASSERT_EQ(post("main", with(part, "Origin", std::string(kOrigin)), png).status, 200);
  EXPECT_GT(reads, 0);
  // Names the upload by id inside bin instead of sending the bytes inline.
  auto save = [&](const std::string& upload_id) {
    Answer a;
    Json m = {{"name", "save_export"}, {"secret", secret}, {"args", R"({"path":"/a.png"})"}, {"bin", {{"bytes", {{"upload", upload_id}}}}}};
    f.bridge.receive(main, true, rawMessageFromJson(std::move(m)), [&](bool ok, const Json& v) {
      a.answered = true;
      a.ok = ok;
      a.value = v;
    });
    return a;
  };
  // The first save takes the upload out of the window's store, so the same id in a second message
  // is refused with the error text below.
  EXPECT_TRUE(save(id).ok);
  Answer again = save(id);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "invalid argument `bytes` for command `save_export`: no pending upload of this window has that id");

  // A new document drops the pending upload along with the old secret.
  ASSERT_EQ(post("main", {{kUploadSecretHeader, secret}, {kUploadLengthHeader, "0"}}).status, 200);
  // An upload of length zero was accepted just above; after this call the old secret no longer
  // begins one and gets 403.
  f.bridge.newDocument("main");
  EXPECT_EQ(post("main", {{kUploadSecretHeader, secret}, {kUploadLengthHeader, "0"}}).status, 403);
}

// A file that stands for a sealed memory file; the bridge looks only at who
// hands it over, the store at its size.
struct HeldFile : SealedFile {
  // The store sees eight bytes; readAt refuses every read and descriptor returns -1, yet the save
  // below still succeeds.
  std::size_t size() const override { return 8; }
  int descriptor() const override { return -1; }
  bool readAt(std::size_t, std::span<std::uint8_t>) const override { return false; }
};

// The sealed path hears the same secret as the posted one: only the current
// load of the window that hands the file over opens it.
TEST(Bridge, SealedUploadsNeedTheSecretOfTheWindowsDocument) {
  Fixture f;
  FakeWindow& main = f.backend.add("main");
  f.backend.add("rack-preview-1");
  // Two newDocument calls on main give two secrets; only the second is current, so the first
  // serves as an earlier load's secret.
  const std::string earlier = f.bridge.newDocument("main");
  const std::string secret = f.bridge.newDocument("main");
  const std::string other_secret = f.bridge.newDocument("rack-preview-1");
  ASSERT_NE(earlier, secret);
  struct Row {
    const char* what;
    std::string label;
    std::string secret;
    bool own;
  };
  const Row rows[] = {
      {"an empty secret", "main", "", true},
      {"a guessed secret", "main", std::string(32, '0'), true},
      {"another window's secret", "main", other_secret, true},
      {"an earlier load's secret", "main", earlier, true},
      {"not an own page", "main", secret, false},
      {"a window never loaded", "editor", secret, true},
  };
  // Each row gets a fresh file and must get 403; a.text is printed to show why a row passed.
  for (const Row& row : rows) {
    UploadAnswer a = f.bridge.receiveSealedUpload(row.label, row.own, row.secret, std::make_shared<HeldFile>());
    EXPECT_EQ(a.status, 403) << row.what << ": " << a.text;
  }
  // On success text carries the new upload's id, which the save message then names under bin.
  UploadAnswer kept = f.bridge.receiveSealedUpload("main", true, secret, std::make_shared<HeldFile>());
  ASSERT_EQ(kept.status, 200) << kept.text;
  Answer a;
  Json m = {{"name", "save_export"}, {"secret", secret}, {"args", R"({"path":"/a.png"})"}, {"bin", {{"bytes", {{"upload", kept.text}}}}}};
  f.bridge.receive(main, true, rawMessageFromJson(std::move(m)), [&](bool ok, const Json& v) {
    a.answered = true;
    a.ok = ok;
    a.value = v;
  });
  EXPECT_TRUE(a.answered && a.ok) << a.value.dump();
}

// Two gates: the page must be own, and facility commands such as window:set_title need a window
// the capability covers, as main is and other is not.
TEST(Bridge, OnlyOwnPagesAndPermittedWindowsReachFacilities) {
  Fixture f;
  f.backend.add("main");
  f.backend.add("other");
  // Both a facility command and an application command are refused for a page that is not own.
  EXPECT_FALSE(f.call("main", "window:set_title", {{"title", "x"}}, /*own=*/false).ok);
  EXPECT_FALSE(f.call("main", "save_export", {}, /*own=*/false).ok);
  EXPECT_TRUE(f.call("main", "window:set_title", {{"title", "机房"}}).ok);
  EXPECT_EQ(f.backend.windows["main"].title_text, "机房");
  // The refusal leaves other's title untouched.
  Answer refused = f.call("other", "window:set_title", {{"title", "x"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(f.backend.windows["other"].title_text, "");
  // The application's commands stand outside the capability.
  EXPECT_TRUE(f.call("other", "save_export", {{"path", "/x"}}).ok);
  // A name the handler declines is answered as refused rather than left unanswered.
  Answer unknown = f.call("main", "saveExport", {});
  EXPECT_FALSE(unknown.ok);
  // save_export appears once: the own=false call above never reached the handler, while the
  // unknown name did.
  EXPECT_EQ(f.commands, (std::vector<std::string>{"save_export", "saveExport"}));
}

// Listeners are kept per window label and event name; each delivery posts {event, payload} text to
// a listening window.
TEST(Bridge, EventsReachListenersByWindowLabel) {
  Fixture f;
  FakeWindow& main = f.backend.add("main");
  FakeWindow& editor = f.backend.add("rack-editor-1");
  f.backend.add("rack-preview-1");
  // The reply value is the listener id, which event:unlisten needs later.
  Answer id = f.call("rack-editor-1", "event:listen", {{"event", "rack-editor-init"}});
  ASSERT_TRUE(id.ok);
  f.call("main", "event:listen", {{"event", "rack-language-change"}});
  f.call("rack-editor-1", "event:listen", {{"event", "rack-language-change"}});
  // emit_to delivers only to the target label's listeners of that event.
  EXPECT_TRUE(f.call("main", "event:emit_to", {{"target", "rack-editor-1"}, {"event", "rack-editor-init"}, {"payload", {{"t", 1}}}}).ok);
  ASSERT_EQ(editor.posted.size(), 1u);
  EXPECT_EQ(editor.posted[0], (Json{{"event", "rack-editor-init"}, {"payload", {{"t", 1}}}}));
  EXPECT_TRUE(f.call("main", "event:emit", {{"event", "rack-language-change"}, {"payload", "en"}}).ok);
  EXPECT_EQ(main.posted.size(), 1u);  // the sender's own listeners too
  EXPECT_EQ(editor.posted.size(), 2u);
  // rack-preview-1 registered no listener, so even a broadcast emit posts nothing to it.
  EXPECT_TRUE(f.backend.windows["rack-preview-1"].posted.empty());
  // Stopping, a new document and bad names.
  EXPECT_TRUE(f.call("rack-editor-1", "event:unlisten", {{"event", "rack-editor-init"}, {"id", id.value}}).ok);
  f.call("main", "event:emit_to", {{"target", "rack-editor-1"}, {"event", "rack-editor-init"}});
  EXPECT_EQ(editor.posted.size(), 2u);
  // A new document for the editor drops all its listeners, so the broadcast below leaves its count
  // at two.
  f.bridge.documentStarted("rack-editor-1");
  f.call("main", "event:emit", {{"event", "rack-language-change"}});
  EXPECT_EQ(editor.posted.size(), 2u);
  // An event name with a space and a non-string name are both refused.
  EXPECT_FALSE(f.call("main", "event:emit", {{"event", "bad name"}}).ok);
  EXPECT_FALSE(f.call("main", "event:listen", {{"event", 5}}).ok);
}

// A page's texts, lone surrogates and U+0000 among them, through the whole
// path of a page's message: read, relayed or kept, and written back to a
// page's script as the same text.
TEST(Bridge, PageTextsCrossUnchanged) {
  Fixture f;
  FakeWindow& main = f.backend.add("main");
  FakeWindow& editor = f.backend.add("rack-editor-1");
  const std::string main_secret = f.bridge.newDocument("main");
  const std::string editor_secret = f.bridge.newDocument("rack-editor-1");
  // Builds a RawMessage by hand so args reaches the bridge exactly as the page wrote it, escapes
  // included.
  auto send = [&](FakeWindow& from, const std::string& secret, const std::string& name, const std::string& args) {
    RawMessage raw;
    raw.is_object = true;
    raw.name = name;
    raw.secret = secret;
    raw.args = args;
    Answer a;
    f.bridge.receive(from, true, std::move(raw), [&](bool ok, const Json& v) {
      a.answered = true;
      a.ok = ok;
      a.value = v;
    });
    EXPECT_TRUE(a.answered) << name;
    return a;
  };
  ASSERT_TRUE(send(editor, editor_secret, "event:listen", R"({"event":"rack-editor-init"})").ok);
  ASSERT_TRUE(send(main, main_secret, "event:listen", R"({"event":"rack-language-change"})").ok);
  struct Row {
    const char* what;
    std::string payload;  // as JSON.stringify writes it
  };
  const Row rows[] = {
      {"a lone high surrogate", R"({"t":"a\ud800b"})"},
      {"a lone low surrogate, then a pair", R"({"t":"\udc00\ud83d\ude00"})"},
      {"U+0000 and controls", R"({"t":"a\u0000b\n\u001f"})"},
      {"a whole table as sent", R"({"rows":[["\ud800",1.5,-0,1e+21,null,true],[]],"z":{},"a":"x"})"},
  };
  // Each payload goes out by emit_to from main and by emit from the editor and must arrive byte
  // for byte: escapes stay as written, -0 and 1e+21 keep their spelling and keys keep their order,
  // "z" before "a".
  for (const Row& row : rows) {
    // posted_text is cleared each round so index 0 holds this row's delivery.
    editor.posted_text.clear();
    Answer a = send(main, main_secret, "event:emit_to",
                    R"({"target":"rack-editor-1","event":"rack-editor-init","payload":)" + row.payload + "}");
    EXPECT_TRUE(a.ok) << row.what << ": " << a.value;
    ASSERT_EQ(editor.posted_text.size(), 1u) << row.what;
    EXPECT_EQ(editor.posted_text[0], R"({"event":"rack-editor-init","payload":)" + row.payload + "}") << row.what;
    main.posted_text.clear();
    EXPECT_TRUE(send(editor, editor_secret, "event:emit", R"({"event":"rack-language-change","payload":)" + row.payload + "}").ok)
        << row.what;
    ASSERT_EQ(main.posted_text.size(), 1u) << row.what;
    EXPECT_EQ(main.posted_text[0], R"({"event":"rack-language-change","payload":)" + row.payload + "}") << row.what;
  }
  // A text the frame itself keeps comes back as it was set.
  Answer set = send(main, main_secret, "window:set_title", R"({"title":"机房\ud800\u0000x"})");
  EXPECT_TRUE(set.ok) << set.value;
  // The NUL is appended as its own std::string because a literal read as const char* would end at
  // it.
  EXPECT_EQ(main.title_text, std::string("机房\xED\xA0\x80", 9) + std::string(1, '\0') + "x");
  Answer title = send(main, main_secret, "window:title", "{}");
  ASSERT_TRUE(title.ok);
  // Wrapping the title read back as a reply reproduces the original escapes, so the kept bytes
  // return to the page unchanged.
  EXPECT_EQ(jsonText(replyEnvelope(true, title.value)), R"({"ok":true,"value":"机房\ud800\u0000x"})");
}

TEST(Bridge, WindowRequestsTakeDefaultsAndAreChecked) {
  Fixture f;
  f.backend.add("main");
  EXPECT_TRUE(f.call("main", "webview:create_webview_window",
                     {{"label", "rack-editor-a"}, {"url", "editor.html?token=a"}, {"title", "编辑"}, {"width", 1100}})
                  .ok);
  // Only the first request reaches the backend.
  ASSERT_EQ(f.backend.created.size(), 1u);
  const WindowConfig& cfg = f.backend.created[0];
  EXPECT_EQ(cfg.url, "editor.html?token=a");
  EXPECT_EQ(cfg.width, 1100);
  EXPECT_EQ(cfg.height, 600);  // not passed: the default
  // center stays false when not asked for.
  EXPECT_FALSE(cfg.center);
  // Refused for a label already open, a label with a space, an external https URL and no URL at
  // all; none reaches createWindow.
  const Json refused[] = {
      {{"label", "rack-editor-a"}, {"url", "editor.html"}},  // open already
      {{"label", "bad label"}, {"url", "editor.html"}},
      {{"label", "rack-preview-b"}, {"url", "https://example.com/"}},
      {{"label", "rack-preview-b"}},
  };
  for (const Json& args : refused) EXPECT_FALSE(f.call("main", "webview:create_webview_window", args).ok) << args.dump();
  EXPECT_EQ(f.backend.created.size(), 1u);
}

TEST(Bridge, SaveDialogArgumentsAndTheChosenPaths) {
  // defaultPath "docs/..." splits into folder docs and the file name; only well-formed filters are
  // kept, so the number 5 and the entry without extensions are dropped.
  SaveDialogRequest r = parseSaveDialog(
      {{"defaultPath", "docs/机房.xlsx"}, {"filters", {{{"name", "Excel"}, {"extensions", {"xlsx"}}}, 5, {{"name", "none"}}}}});
  EXPECT_EQ(r.default_name, "机房.xlsx");
  EXPECT_EQ(r.default_folder, "docs");
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].name, "Excel");
  EXPECT_EQ(r.filters[0].extensions, std::vector<std::string>{"xlsx"});

  Fixture f;
  f.backend.add("main");
  f.backend.add("rack-editor-1");
  // chosen is true only when save_export answered the value true, that is, when the fixture's
  // handler found path among the window's chosen paths.
  auto chosen = [&](const std::string& label, const std::string& path) {
    return f.call(label, "save_export", {{"path", path}}).value == true;
  };
  // Calls handle directly because a dialog answers later, which call would flag as a missing
  // reply.
  auto open_dialog = [&](const std::string& label) {
    Answer a;
    f.bridge.handle(*f.backend.findWindow(label), true, BridgeMessage{"dialog:save", {{"defaultPath", "a.png"}}, {}},
                    [&](bool ok, const Json& v) {
                      a.answered = true;
                      a.ok = ok;
                      a.value = v;
                    });
    return a;
  };
  Answer a = open_dialog("main");
  EXPECT_FALSE(a.answered);  // the dialog is still open
  EXPECT_EQ(f.backend.windows["main"].dialog->default_name, "a.png");
  (*f.backend.windows["main"].pending)(true, "/out/机房.png");
  // Playing the user's choice through the stored reply answers the page with the chosen path and
  // records it for main alone.
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "/out/机房.png");
  EXPECT_TRUE(chosen("main", "/out/机房.png"));
  EXPECT_FALSE(chosen("rack-editor-1", "/out/机房.png"));  // chosen for another window
  EXPECT_FALSE(chosen("main", "/out/other.png"));
  // A window that closes while its dialog is open learns nothing, and a new
  // window of the same label inherits no path.
  Answer late = open_dialog("rack-editor-1");
  // The window closes before its dialog answers: late.value stays null and the path is not
  // recorded for the label.
  f.bridge.windowClosed("rack-editor-1");
  (*f.backend.windows["rack-editor-1"].pending)(true, "/out/late.xlsx");
  EXPECT_EQ(late.value, nullptr);
  // Closing main clears its chosen paths; the fake backend still holds both windows, so the checks
  // below stand for a new window reusing each label.
  f.bridge.windowClosed("main");
  EXPECT_FALSE(chosen("main", "/out/机房.png"));
  EXPECT_FALSE(chosen("rack-editor-1", "/out/late.xlsx"));
}

// A build without automation (the release program, these tests) answers
// none of the driver's commands: a page cannot pick the save dialog's answer
// and so a path of its own, nor turn the sealed uploads off.
// A window of the shared host base that records what its caption was given.
struct CaptionWindow : HostWindow {
  // The base is built with label main and a fixed initial text.
  CaptionWindow() : HostWindow("main", "Quorvane") {}
  std::vector<std::string> shown;
  std::optional<Monitor> currentMonitor(bool*) override { return std::nullopt; }
  bool setInnerSize(double, double) override { return true; }
  bool center() override { return true; }
  void postEvent(const std::string&) override {}
  void saveDialog(const SaveDialogRequest&, PageReply) override {}
  double scaleFactor() const override { return 1; }
  std::pair<int, int> innerSize() const override { return {0, 0}; }
  std::pair<int, int> outerSize() const override { return {0, 0}; }
  // The base calls showTitle with the text to display; recording it lets each row compare what was
  // shown with the full title.
  void showTitle(std::string_view text) override { shown.emplace_back(text); }
};

// The caption shows at most kShownTitleUnits UTF-16 code units of a title,
// cut between code points; the page still gets back the whole title it set.
TEST(HostWindow, TheCaptionShowsTheTitlesStartCutBetweenCodePoints) {
  // The "exactly the bound" row puts kShownTitleUnits at 1024; a1022 to a1024 sit just under or at
  // it.
  const std::string a1022(1022, 'a'), a1023(1023, 'a'), a1024(1024, 'a');
  std::string han;
  // Each character added here is three UTF-8 bytes and one UTF-16 unit, so the shown part is the
  // first 1024 characters, 3 * 1024 bytes.
  for (int i = 0; i < 100'000; ++i) han += "机";
  const std::string high = "\xED\xA0\xBD", low = "\xED\xB8\x80";  // U+D83D, U+DE00 as halves
  struct Row {
    const char* what;
    std::string title, shown;
  };
  // Worked cases: 1023 a's plus a four-byte sequence need 1025 units, so the pair is dropped
  // whole; 1022 a's plus the pair make exactly 1024, so the pair stays and "b" goes; a lone high
  // half counts one unit and is kept at 1024.
  const Row rows[] = {
      {"a short title", "机房 Quorvane", "机房 Quorvane"},
      {"exactly the bound", a1024, a1024},
      {"one unit past it", a1024 + "b", a1024},
      {"a pair that would end past it", a1023 + "\xF0\x9F\x98\x80", a1023},
      {"a pair that ends on it", a1022 + "\xF0\x9F\x98\x80" + "b", a1022 + "\xF0\x9F\x98\x80"},
      {"a pair written as its halves, past it", a1023 + high + low, a1023},
      {"a pair written as its halves, on it", a1022 + high + low + "b", a1022 + high + low},
      {"a lone high surrogate on it", a1023 + high + "b", a1023 + high},
      {"bytes that start no sequence", std::string(1030, '\xFF'), std::string(1024, '\xFF')},
      {"100,000 characters", han, han.substr(0, 3 * 1024)},
  };
  // A fresh window per row, so shown holds only this title's caption.
  for (const Row& row : rows) {
    CaptionWindow w;
    w.setTitle(row.title);
    ASSERT_EQ(w.shown.size(), 1u) << row.what;
    // The failure message reports only the shown size, since the longest title runs to about
    // 300,000 bytes.
    EXPECT_TRUE(w.shown[0] == row.shown) << row.what << ": " << w.shown[0].size() << " bytes shown";
    // title() returns the whole title, untouched by the cut.
    EXPECT_TRUE(w.title() == row.title) << row.what;
  }
}

// Both driver commands are refused, and sealed uploads stay not refused for main.
TEST(Bridge, WithoutAutomationTheDriversCommandsAreRefused) {
  Fixture f;
  f.backend.add("main");
  EXPECT_FALSE(f.call("main", "automation:answer_save_dialog", {{"path", "/tmp/picked.xlsx"}}).ok);
  EXPECT_FALSE(f.call("main", "automation:upload_routes", {{"refuseSealed", true}}).ok);
  EXPECT_FALSE(f.bridge.sealedUploadsRefused("main"));
  Answer dialog;
  f.bridge.handle(*f.backend.findWindow("main"), true, BridgeMessage{"dialog:save", Json::object(), {}},
                  [&](bool ok, const Json& v) {
                    dialog.answered = true;
                    dialog.ok = ok;
                    dialog.value = v;
                  });
  EXPECT_FALSE(dialog.answered);  // the user's dialog, not a prepared answer
  EXPECT_TRUE(f.backend.windows["main"].dialog.has_value());
  // No prepared answer chose the path, so save_export answers false.
  EXPECT_EQ(f.call("main", "save_export", {{"path", "/tmp/picked.xlsx"}}).value, false);
}

}  // namespace
}  // namespace qv::frame
