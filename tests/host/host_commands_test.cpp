/*
 * Tests the host commands save_export and open_download, both through dispatch_host_command with
 * JSON arguments and by calling save_export directly with bytes in memory or in a sealed memory
 * file. A save is checked in order: extension, size, leading bytes, then a path that is absolute
 * and chosen in the window's save dialog, then the target's file type. Only after all that is the
 * file written in place over any old one. Refusals come back as text in the call's language, with
 * system detail after a prefix. Some tests fork a child under a file-size limit to prove an
 * oversized write keeps the old file.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "frame/sealed_file.h"
#include "lib/host_commands.h"
#include "test_support.h"

namespace qv {
namespace {

using nlohmann::json;
using test::CallResult;
using test::TempDir;

// Leading bytes the content check looks for at the start of an export; rows build accepted and
// refused content from them.
const std::vector<int> kPngSig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const std::vector<int> kZipSig = {0x50, 0x4B, 0x03, 0x04};

// Returns head followed by tail as a JSON number array; the default tail makes the content longer
// than the signature alone.
json withTail(std::vector<int> head, std::vector<int> tail = {1, 2, 3}) {
  head.insert(head.end(), tail.begin(), tail.end());
  return json(head);
}

// A call from a window whose save dialog returned `chosen`; by default the
// path of the call itself, as the pages always ask the dialog first.
CallResult save(json args, std::optional<frame::DialogPaths> chosen = std::nullopt) {
  // When no dialog result is given, the call's own path counts as chosen, but only if args is an
  // object whose path is a string; malformed arguments get an empty set.
  if (!chosen) {
    chosen.emplace();
    if (args.is_object() && args.contains("path") && args["path"].is_string()) chosen->add(args["path"].get<std::string>());
  }
  return test::runCall("save_export", std::move(args), [](frame::CommandCall& c) { return dispatch_host_command(c); },
                        &*chosen);
}

// Builds a dialog result holding exactly the given paths, for calls to save_export made outside
// the dispatcher.
frame::DialogPaths chosen(std::initializer_list<std::string> paths) {
  frame::DialogPaths out;
  for (const std::string& p : paths) out.add(p);
  return out;
}

// The four texts each language supplies; prefix leads every filesystem and path refusal, followed
// by ": " and the detail.
struct Texts {
  const char* bad_extension;
  const char* bad_size;
  const char* mismatch;
  const char* prefix;
};
const Texts kZhCn{"保存路径必须以 .xlsx、.docx 或 .png 结尾", "生成文件为空或超过 100 MB", "文件内容与扩展名不匹配", "无法保存文件"};
const Texts kZhTw{"儲存路徑必須以 .xlsx、.docx 或 .png 結尾", "產生的檔案為空或超過 100 MB", "檔案內容與副檔名不符", "無法儲存檔案"};
const Texts kEn{"Save path must end with .xlsx, .docx or .png", "Generated file is empty or exceeds 100 MB",
                "File contents do not match the extension", "Could not save file"};

// Only ASCII letters are lower-cased ("x.ÄPNG" gives "Äpng"), and trailing slashes and "." parts
// are dropped. A backslash also ends a name, so "dir.png\\name" has no extension. A name whose
// only dot leads, a name ending in a dot, and ".." all yield "".
TEST(SaveExport, ExtensionRules) {
  const std::pair<const char*, const char*> rows[] = {
      {"report.png", "png"}, {"REPORT.PNG", "png"}, {"report.Png", "png"}, {"a.b.xlsx", "xlsx"},
      {"dir/report.DOCX", "docx"}, {"dir\\report.xlsx", "xlsx"}, {"dir/report.png/", "png"},
      {"dir/report.png/.", "png"}, {"dir/report.png//./", "png"}, {".png", ""}, {"report", ""}, {"report.", ""},
      {"dir/..", ""}, {"report.png/..", ""}, {"/", ""}, {"", ""}, {"..png", "png"}, {"dir.png\\name", ""},
      {"x.ÄPNG", "Äpng"},
  };
  for (auto [path, ext] : rows) EXPECT_EQ(exportExtension(path), ext) << path;
}

TEST(SaveExport, ChecksInOrderInEveryLanguage) {
  TempDir dir;
  struct Lang {
    json value;
    const Texts* texts;
  };
  // Only the exact values "zh-TW" and "en" pick their own texts; a missing language, "EN",
  // "zh-tw", "" and "fr" all fall back to the zh-CN texts.
  const Lang langs[] = {
      {nullptr, &kZhCn}, {"zh-CN", &kZhCn}, {"zh-TW", &kZhTw}, {"en", &kEn}, {"EN", &kZhCn},
      {"zh-tw", &kZhCn}, {"", &kZhCn}, {"fr", &kZhCn},
  };
  struct Row {
    const char* name;
    json bytes;
    // Picks which of the four texts a row expects; lang.texts->*message reads it in the current
    // language, so one row table covers every language.
    const char* Texts::*message;
  };
  std::vector<int> seven(kPngSig.begin(), kPngSig.end() - 1);
  // The seven-byte row is shorter than the signature and fails as a mismatch, not on size, so
  // bad_size here comes only from the empty array.
  const Row rows[] = {
      {"report.txt", json::array(), &Texts::bad_extension},  // extension before size
      {"report", withTail(kPngSig), &Texts::bad_extension},
      {".png", withTail(kPngSig), &Texts::bad_extension},
      {"report.", withTail(kPngSig), &Texts::bad_extension},
      {"sub/..", withTail(kPngSig), &Texts::bad_extension},
      {"report.png", json::array(), &Texts::bad_size},
      {"report.png", json(seven), &Texts::mismatch},
      {"report.png", withTail(kZipSig), &Texts::mismatch},
      {"report.xlsx", withTail(kPngSig), &Texts::mismatch},
      {"report.docx", json({0x50, 0x4B, 0x03}), &Texts::mismatch},
  };
  for (const Lang& lang : langs) {
    for (const Row& row : rows) {
      json args = {{"path", dir / row.name}, {"bytes", row.bytes}};
      if (!lang.value.is_null()) args["language"] = lang.value;
      CallResult r = save(args);
      SCOPED_TRACE(std::string(row.name) + " / " + lang.value.dump());
      ASSERT_TRUE(r.handled && r.answered);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.value, lang.texts->*row.message);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));  // refused files touch nothing
}

// Both .xlsx and .docx take the kZipSig bytes and nothing after them is inspected, so a file named
// for one kind with the other's content is still written.
TEST(SaveExport, WritesAcceptedFiles) {
  TempDir dir;
  struct Row {
    const char* name;
    json bytes;
  };
  const Row rows[] = {
      {"REPORT.PNG", withTail(kPngSig)},
      {"report.Png", json(kPngSig)},
      {"a.b.xlsx", withTail(kZipSig)},
      {"word-as-workbook.xlsx", withTail(kZipSig, {'w', 'o', 'r', 'd'})},
      {"workbook-as-word.docx", json(kZipSig)},
      {"edge.png", withTail(kPngSig, {0, 255})},
  };
  for (const Row& row : rows) {
    CallResult r = save({{"path", dir / row.name}, {"bytes", row.bytes}, {"language", "en"}});
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
    std::string content = test::readText(dir.path / row.name);
    std::vector<int> got(content.begin(), content.end());
    // char may be signed, so a byte of 255 reads back as -1; masking turns it into 255 again
    // before comparing.
    for (int& b : got) b &= 0xFF;
    EXPECT_EQ(json(got), row.bytes);
  }
}

TEST(SaveExport, SizeLimitIsExactly100MiB) {
  TempDir dir;
  // 100 × 1,048,576, from the rules, not from the code.
  constexpr std::size_t kLimit = 104857600;
  std::vector<std::uint8_t> bytes(kLimit, 0x42);
  std::copy(kZipSig.begin(), kZipSig.end(), bytes.begin());
  // Both names count as chosen, so only the byte count decides between the two saves.
  const auto paths = chosen({dir / "big.xlsx", dir / "bigger.xlsx"});
  EXPECT_EQ(save_export(dir / "big.xlsx", bytes, "en", paths), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "big.xlsx"), kLimit);
  bytes.push_back(0x42);
  EXPECT_EQ(save_export(dir / "bigger.xlsx", bytes, "en", paths), std::string(kEn.bad_size));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "bigger.xlsx"));
}

// Bytes the frame refused to hold (an upload announced over the limit) are
// refused like an export over it, after the extension, in the call's language.
TEST(SaveExport, BytesOverTheFramesLimitAreRefusedInTheCallsLanguage) {
  TempDir dir;
  frame::DialogPaths paths;
  for (const char* name : {"big.png", "big.txt"}) paths.add(dir / name);
  struct Row {
    const char* name;
    const char* language;
    std::string answer;
  };
  const Row rows[] = {
      {"big.png", "zh-TW", kZhTw.bad_size},
      {"big.png", "en", kEn.bad_size},
      {"big.txt", "en", kEn.bad_extension},
  };
  for (const Row& row : rows) {
    CallResult r;
    // setOverLimit marks bytes as over the frame's limit, yet the dispatcher still answers. The
    // extension check keeps precedence, so "big.txt" gets bad_extension rather than bad_size.
    frame::CommandCall call("save_export", {{"path", dir / row.name}, {"language", row.language}}, {{"bytes", {}}},
                            [&](bool ok, const json& v) {
                              r.answered = true;
                              r.ok = ok;
                              r.value = v;
                            },
                            &paths);
    call.setOverLimit({"bytes"});
    EXPECT_TRUE(dispatch_host_command(call));
    EXPECT_TRUE(r.answered && !r.ok) << row.name;
    EXPECT_EQ(r.value, row.answer) << row.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(SaveExport, UnreadableArgumentsAreRefusedByTheFrame) {
  TempDir dir;
  const std::string path = dir / "x.png";
  // Each row lacks path or bytes, or gives one of them the wrong type, a byte outside 0..255, or a
  // non-string language. So a language of "" or "fr" is readable, but 5 or [] is not.
  const json rows[] = {
      {{"bytes", withTail(kPngSig)}},
      {{"path", nullptr}, {"bytes", withTail(kPngSig)}},
      {{"path", 5}, {"bytes", withTail(kPngSig)}},
      {{"path", path}},
      {{"path", path}, {"bytes", "89504E47"}},
      {{"path", path}, {"bytes", withTail(kPngSig, {256})}},
      {{"path", path}, {"bytes", withTail(kPngSig, {-1})}},
      {{"path", path}, {"bytes", withTail(kPngSig, {})}},  // placeholder replaced below
      {{"path", path}, {"bytes", withTail(kPngSig)}, {"language", 5}},
      {{"path", path}, {"bytes", withTail(kPngSig)}, {"language", json::array()}},
  };
  std::vector<json> cases(std::begin(rows), std::end(rows));
  // A fractional number is not a byte; the cases added below put a boolean inside bytes and an
  // array in place of the argument object.
  cases[7]["bytes"].push_back(1.5);
  json with_true = withTail(kPngSig);
  with_true.push_back(true);
  cases.push_back({{"path", path}, {"bytes", with_true}});
  cases.push_back(json::array());
  for (const json& args : cases) {
    CallResult r = save(args);
    SCOPED_TRACE(args.dump());
    ASSERT_TRUE(r.handled && r.answered);
    EXPECT_FALSE(r.ok);
    // Only the command name and "invalid argument" are checked, whatever language the call asked
    // for.
    std::string text = r.value.get<std::string>();
    EXPECT_NE(text.find("save_export"), std::string::npos);
    EXPECT_NE(text.find("invalid argument"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// System failures read prefix, ": ", the system message and "(os error N)" with the errno value.
TEST(SaveExport, FilesystemFailuresCarryTheSystemText) {
  TempDir dir;
  std::vector<std::uint8_t> png(kPngSig.begin(), kPngSig.end());
  std::string nul_path = dir / "a";
  // The literal's length is given as 6 so the string keeps the NUL and "b.png" after it. The NUL
  // path is among the chosen ones, so its refusal comes from the NUL check.
  nul_path += std::string("\0b.png", 6);
  const auto paths = chosen({dir / "missing/out.png", dir / "folder.png", nul_path});
  // A missing folder is never created.
  EXPECT_EQ(save_export(dir / "missing/out.png", png, std::nullopt, paths),
            std::string("无法保存文件: No such file or directory (os error 2)"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
  EXPECT_EQ(save_export(dir / "missing/out.png", png, "zh-TW", paths),
            std::string("無法儲存檔案: No such file or directory (os error 2)"));
  std::filesystem::create_directory(dir.path / "folder.png");
  EXPECT_EQ(save_export(dir / "folder.png", png, "en", paths), std::string("Could not save file: Is a directory (os error 21)"));
  // A path with NUL would otherwise be cut short at the NUL and write "a".
  EXPECT_EQ(save_export(nul_path, png, "en", paths), std::string("Could not save file: the path contains a NUL character"));
  EXPECT_EQ(save_export(nul_path, png, std::nullopt, paths), std::string("无法保存文件: 路径中含有空字符"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "a"));
  // Through the dispatcher the same NUL check answers in zh-TW.
  CallResult r = save({{"path", nul_path}, {"bytes", json(kPngSig)}, {"language", "zh-TW"}});
  EXPECT_EQ(r.value, "無法儲存檔案: 路徑中含有空字元");
}

// The bytes of an export as the web process hands them over: a memory file
// sealed against every change.
std::shared_ptr<const frame::SealedFile> sealedFile(const std::vector<std::uint8_t>& bytes) {
  // MFD_ALLOW_SEALING is needed for F_ADD_SEALS to succeed, and F_SEAL_SEAL then blocks any
  // further change to the seals.
  int fd = memfd_create("export", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), 0);
  std::string refusal;
  // Adopts the descriptor with its declared size and kMaxExportBytes as the ceiling; on refusal
  // the reason lands in refusal and the expectation below reports it.
  auto file = frame::adoptSealedFile(fd, bytes.size(), kMaxExportBytes, &refusal);
  EXPECT_TRUE(file) << refusal;
  return file;
}

// What save_export answers in a child process whose files may hold at most
// `limit` bytes: the refusal text, or nothing for a written file. The child
// must end normally: a write over the limit fails, it never ends the process.
std::optional<std::string> saveUnderSizeLimit(std::size_t limit, const std::string& path,
                                              const std::vector<std::uint8_t>& bytes,
                                              const std::optional<std::string>& language, bool sealed) {
  // Made before the fork: the memory file is not bound by the limit, only the target is.
  std::shared_ptr<const frame::SealedFile> file = sealed ? sealedFile(bytes) : nullptr;
  // The child reports through this pipe, since its results live in its own copy of the process.
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // SIGXFSZ keeps its default action, which ends the process: the save
    // itself must turn the limit into a failure.
    struct rlimit small{};
    // Only the soft limit is lowered and the hard limit read here is kept, so setrlimit needs no
    // privilege.
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = limit;
    // A failing setrlimit ends the child with status 2, which the exit check in the parent
    // reports.
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
    const frame::DialogPaths paths = chosen({path});
    auto result = file ? save_export(path, *file, language, paths) : save_export(path, bytes, language, paths);
    std::string answer = result ? "refused:" + *result : "written";
    (void)!write(out[1], answer.data(), answer.size());
    // _exit leaves at once without running exit handlers or static destructors in the child, which
    // holds a copy of the parent's state after fork.
    _exit(0);
  }
  // The parent closes its own write end so that read reaches end of file once the child exits.
  close(out[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  if (answer == "written") return std::nullopt;
  EXPECT_EQ(answer.rfind("refused:", 0), 0u) << answer;
  // Strips the 8-character "refused:" tag; the min keeps substr in range if the answer is shorter.
  return answer.substr(std::min<std::size_t>(answer.size(), 8));
}

// A save that the disk cannot hold (here: the process may not make a file
// that large) is refused before any old byte is touched; what fits is
// written whole, and a shorter file leaves no old bytes behind.
TEST(SaveExport, AnOverwriteTheDiskCannotHoldKeepsTheOldFile) {
  TempDir dir;
  auto content = [](std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    // A spread-out pattern that differs by seed, so old and new content differ. The first bytes
    // are then set to kZipSig so the .xlsx checks pass.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u + seed) >> 13);
    if (size >= kZipSig.size()) std::copy(kZipSig.begin(), kZipSig.end(), bytes.begin());
    return bytes;
  };
  struct Row {
    const char* what;
    std::size_t old_size;  // 0: no file there yet
    std::size_t new_size;
    std::size_t limit;
    bool sealed;
    const char* language;
    std::optional<std::string> error;
  };
  const std::string too_large = "File too large (os error 27)";
  // Over-limit rows expect the old file byte for byte, and a null language gives the zh-CN prefix.
  // 4 << 20 is 4,194,304 bytes, far below the 10,000,000 asked. The new-file row has an empty
  // before, so it expects an on-disk size of 0.
  const Row rows[] = {
      {"200,000 bytes over a 10,000-byte workbook", 10000, 200000, 100000, false, "en", "Could not save file: " + too_large},
      {"the same from a sealed file", 10000, 200000, 100000, true, "zh-TW", "無法儲存檔案: " + too_large},
      {"one byte more than may be", 4096, 4097, 4096, false, nullptr, "无法保存文件: " + too_large},
      {"a 10 MB export under a 4 MiB limit, sealed", 10000, 10000000, 4 << 20, true, "en", "Could not save file: " + too_large},
      {"a new file that cannot be made that large", 0, 200000, 4, false, "en", "Could not save file: " + too_large},
      {"a growth that fits", 10000, 60000, 100000, false, "en", std::nullopt},
      {"a growth that fits, from a sealed file", 10000, 60000, 100000, true, "en", std::nullopt},
      {"a shorter file under the limit", 90000, 5000, 100000, false, "zh-TW", std::nullopt},
      {"a shorter file, sealed", 90000, 5000, 100000, true, "en", std::nullopt},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir / ("inventory-" + std::to_string(n++) + ".xlsx");
    const std::vector<std::uint8_t> before = content(row.old_size, 1), after = content(row.new_size, 2);
    if (row.old_size) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(before.data()), before.size());
    const auto language = row.language ? std::optional<std::string>(row.language) : std::nullopt;
    EXPECT_EQ(saveUnderSizeLimit(row.limit, path, after, language, row.sealed), row.error);
    const std::string on_disk = test::readText(path);
    // A refused save must leave the earlier content; an accepted one must leave exactly the new
    // bytes, so a shorter file keeps no tail of the old.
    const std::vector<std::uint8_t>& expected = row.error ? before : after;
    EXPECT_EQ(on_disk.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), on_disk.begin(), on_disk.end(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  }
}

// Only an absolute path that the save dialog returned to the calling window
// is written; the checks of extension, size and leading bytes still come first.
TEST(SaveExport, OnlyPathsChosenInTheDialogAreWritten) {
  TempDir dir;
  const std::string out = dir / "out.png";
  const std::string other = dir / "other.png";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The same file named relative to the working directory, to show that a relative path is refused
  // even when the dialog returned it.
  const std::string relative = std::filesystem::relative(out, cwd).string();
  struct Row {
    std::string path;
    frame::DialogPaths chosen;
    json language;
    std::string text;
  };
  // Chosen paths are compared as written, so a trailing slash or a "sub/.." detour does not match
  // out. An empty path fails on its extension before the path is looked at.
  const Row rows[] = {
      {out, {}, "en", "Could not save file: the path was not chosen in the save dialog of this window"},
      {out, chosen({other}), "en", "Could not save file: the path was not chosen in the save dialog of this window"},
      {out, chosen({out + "/"}), nullptr, "无法保存文件: 该路径不是保存对话框为此窗口选择的路径"},
      {dir / "sub/../out.png", chosen({out}), "zh-TW", "無法儲存檔案: 該路徑不是儲存對話方塊為此視窗選擇的路徑"},
      {"out.png", chosen({"out.png"}), "en", "Could not save file: the path is not absolute"},
      {relative, chosen({relative}), "en", "Could not save file: the path is not absolute"},
      {"./out.png", chosen({"./out.png"}), "zh-TW", "無法儲存檔案: 路徑不是絕對路徑"},
      {"", chosen({""}), nullptr, "保存路径必须以 .xlsx、.docx 或 .png 结尾"},
  };
  for (const Row& row : rows) {
    json args = {{"path", row.path}, {"bytes", withTail(kPngSig)}};
    if (!row.language.is_null()) args["language"] = row.language;
    CallResult r = save(args, row.chosen);
    SCOPED_TRACE(row.path);
    ASSERT_TRUE(r.handled && r.answered);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, row.text);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  // Checks of the content come before the path's.
  EXPECT_EQ(save({{"path", "x.png"}, {"bytes", json(kZipSig)}, {"language", "en"}}, frame::DialogPaths{}).value, kEn.mismatch);
  // The same path, once chosen, is written (and may be written again).
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(save({{"path", out}, {"bytes", withTail(kPngSig)}}, chosen({other, out})).ok);
}

TEST(SaveExport, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", dir.path / "null.xlsx");
  std::filesystem::create_symlink("/dev/full", dir.path / "full.png");
  std::filesystem::create_symlink(fifo, dir.path / "link-to-pipe.png");
  struct Row {
    std::string path;
    const char* language;
    std::string text;
  };
  // A symlink to a FIFO or device gets the same refusal as the FIFO itself; the "" language row
  // falls back to zh-CN.
  const Row rows[] = {
      {fifo, "en", "Could not save file: the target is not a regular file"},  // no reader: open would wait forever
      {dir / "link-to-pipe.png", "zh-TW", "無法儲存檔案: 目標不是一般檔案"},
      {dir / "null.xlsx", "", "无法保存文件: 目标不是普通文件"},
      {dir / "full.png", "en", "Could not save file: the target is not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    json args = {{"path", row.path}, {"bytes", row.path.ends_with("xlsx") ? withTail(kZipSig) : withTail(kPngSig)},
                 {"language", row.language}};
    CallResult r = save(args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, row.text);
  }
  // A FIFO with a reader waiting is refused just the same, and gets no byte.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(save({{"path", fifo}, {"bytes", withTail(kPngSig)}, {"language", "en"}}).value,
            "Could not save file: the target is not a regular file");
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0);
  close(reader);
}

TEST(SaveExport, ReplacesAnExistingFileInPlace) {
  TempDir dir;
  const std::string path = dir / "old.xlsx";
  { std::ofstream(path) << std::string(1000, 'x'); }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct stat before{};
  stat(path.c_str(), &before);
  std::vector<std::uint8_t> zip(kZipSig.begin(), kZipSig.end());
  zip.push_back('!');
  EXPECT_EQ(save_export(path, zip, "en", chosen({path})), std::nullopt);
  // The 1000-byte file is cut to the 5 new bytes, not left with old bytes after them.
  EXPECT_EQ(test::readText(path), std::string("PK\x03\x04!", 5));
  struct stat after{};
  stat(path.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // the same file, written over, not a new one
  EXPECT_EQ(before.st_mode, after.st_mode);
  // A second name of the file sees the new content, shorter or longer.
  std::filesystem::create_hard_link(path, dir.path / "link.xlsx");
  std::vector<std::uint8_t> longer(kZipSig.begin(), kZipSig.end());
  longer.resize(70000, 'y');
  EXPECT_EQ(save_export(path, longer, "en", chosen({path})), std::nullopt);
  // A hard link shares the inode, so it sees the new content only because the same file was
  // written over.
  EXPECT_EQ(test::readText(dir.path / "link.xlsx"), std::string(longer.begin(), longer.end()));
}

TEST(SaveExport, BytesInASealedFileAreCheckedAndCopiedWhole) {
  TempDir dir;
  // Several MiB with no repeating pattern, over an existing longer file that
  // must be replaced in place.
  std::vector<std::uint8_t> png(3 * 1024 * 1024 + 5);
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  std::copy(kPngSig.begin(), kPngSig.end(), png.begin());
  const std::string path = dir / "big.png";
  { std::ofstream(path) << std::string(png.size() + 1000, 'x'); }
  struct stat before{};
  stat(path.c_str(), &before);
  // Through the dispatcher, as the frame hands the call over.
  frame::DialogPaths paths = chosen({path});
  std::optional<std::pair<bool, json>> answer;
  frame::CommandCall call("save_export", {{"path", path}, {"language", "en"}}, {},
                          [&](bool ok, const json& v) { answer.emplace(ok, v); }, &paths);
  // setSealed hands bytes over as a sealed file rather than a JSON array; the arguments above
  // carry no bytes at all.
  call.setSealed({{"bytes", sealedFile(png)}});
  ASSERT_TRUE(dispatch_host_command(call));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->first) << answer->second;
  std::string written = test::readText(path);
  EXPECT_TRUE(written.size() == png.size() && std::equal(png.begin(), png.end(), written.begin(),
                                                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  struct stat after{};
  stat(path.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // The same checks as bytes in memory, in the call's language; a refused file is left as it was.
  const std::string kept = dir / "kept.xlsx";
  { std::ofstream(kept) << "old"; }
  std::vector<std::uint8_t> zip(kZipSig.begin(), kZipSig.end());
  zip.push_back('!');
  struct Row {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string path;
    frame::DialogPaths chosen;
    std::optional<std::string> error;
  };
  const std::vector<Row> rows = {
      {"a workbook", zip, kept, chosen({kept}), std::nullopt},
      {"empty", {}, kept, chosen({kept}), std::string(kZhTw.bad_size)},
      {"PNG bytes under .xlsx", png, kept, chosen({kept}), std::string(kZhTw.mismatch)},
      {"shorter than the signature", {0x50, 0x4B}, kept, chosen({kept}), std::string(kZhTw.mismatch)},
      {"a path never chosen", zip, kept, chosen({}), std::string(kZhTw.prefix) + ": 該路徑不是儲存對話方塊為此視窗選擇的路徑"},
  };
  for (const Row& row : rows) {
    { std::ofstream(kept) << "old"; }
    EXPECT_EQ(save_export(row.path, *sealedFile(row.bytes), "zh-TW", row.chosen), row.error) << row.what;
    EXPECT_EQ(test::readText(kept), row.error ? "old" : std::string("PK\x03\x04!", 5)) << row.what;
  }
}

// Only the exact lower-case values "windows" and "macos" launch, each with one fixed download
// address. Any other string, even one differing only in case or with a leading space, answers
// "Unknown platform" and launches nothing.
TEST(OpenDownload, PlatformValues) {
  struct Row {
    json platform;
    bool ok;
    const char* launched;  // address handed over, or nothing
  };
  const Row rows[] = {
      {"windows", true, "https://downloads.quorvane.com/quorvane-windows-x64.zip"},
      {"macos", true, "https://downloads.quorvane.com/quorvane-macos-universal.zip"},
      {"Windows", false, nullptr},
      {"macOS", false, nullptr},
      {"mac", false, nullptr},
      {"", false, nullptr},
      {" windows", false, nullptr},
      {"linux", false, nullptr},
  };
  for (const Row& row : rows) {
    std::vector<std::string> launched;
    // Records the address and reports success by returning no text.
    Launcher launch = [&](const std::string& uri) -> std::optional<std::string> {
      launched.push_back(uri);
      return std::nullopt;
    };
    CallResult r = test::runCall("open_download", {{"platform", row.platform}},
                                  [&](frame::CommandCall& c) { return dispatch_host_command(c, launch); });
    SCOPED_TRACE(row.platform.dump());
    ASSERT_TRUE(r.handled && r.answered);
    EXPECT_EQ(r.ok, row.ok);
    if (row.launched) {
      EXPECT_TRUE(r.value.is_null());
      EXPECT_EQ(launched, std::vector<std::string>{row.launched});
    } else {
      EXPECT_EQ(r.value, "Unknown platform");
      EXPECT_TRUE(launched.empty());
    }
  }
}

TEST(OpenDownload, StartFailureAndUnreadableArguments) {
  // A launcher's failure text is passed back unchanged as the refusal.
  Launcher failing = [](const std::string&) -> std::optional<std::string> { return "No application is registered"; };
  auto run = [&](json args) {
    return test::runCall("open_download", std::move(args), [&](frame::CommandCall& c) { return dispatch_host_command(c, failing); });
  };
  CallResult r = run({{"platform", "windows"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "No application is registered");
  for (const json& args : {json::object(), json{{"platform", 5}}, json{{"platform", nullptr}}}) {
    CallResult bad = run(args);
    EXPECT_FALSE(bad.ok);
    // An unreadable platform names the `platform` argument instead of answering "Unknown
    // platform".
    EXPECT_NE(bad.value.get<std::string>().find("`platform`"), std::string::npos);
  }
}

// Names match exactly, with no case folding or trimming. For any other name, dispatch returns
// false and never answers, even for "app:version".
TEST(Dispatch, OnlyTheTwoExactNamesAreKnown) {
  for (const char* name : {"saveExport", "SAVE_EXPORT", "save_export ", " open_download", "open-download", "", "app:version"}) {
    CallResult r = test::runCall(name, {{"platform", "windows"}}, [](frame::CommandCall& c) {
      return dispatch_host_command(c, [](const std::string&) { return std::optional<std::string>(); });
    });
    EXPECT_FALSE(r.handled) << name;
    EXPECT_FALSE(r.answered) << name;
  }
}

}  // namespace
}  // namespace qv
