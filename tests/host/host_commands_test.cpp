#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "lib/host_commands.h"
#include "test_support.h"

namespace qv {
namespace {

using nlohmann::json;
using test::CallResult;
using test::TempDir;

const std::vector<int> kPngSig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const std::vector<int> kZipSig = {0x50, 0x4B, 0x03, 0x04};

json with_tail(std::vector<int> head, std::vector<int> tail = {1, 2, 3}) {
  head.insert(head.end(), tail.begin(), tail.end());
  return json(head);
}

CallResult save(json args) {
  return test::run_call("save_export", std::move(args), [](frame::CommandCall& c) { return dispatch_host_command(c); });
}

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

TEST(SaveExport, ExtensionRules) {
  const std::pair<const char*, const char*> rows[] = {
      {"report.png", "png"}, {"REPORT.PNG", "png"}, {"report.Png", "png"}, {"a.b.xlsx", "xlsx"},
      {"dir/report.DOCX", "docx"}, {"dir\\report.xlsx", "xlsx"}, {"dir/report.png/", "png"},
      {"dir/report.png/.", "png"}, {"dir/report.png//./", "png"}, {".png", ""}, {"report", ""}, {"report.", ""},
      {"dir/..", ""}, {"report.png/..", ""}, {"/", ""}, {"", ""}, {"..png", "png"}, {"dir.png\\name", ""},
      {"x.ÄPNG", "Äpng"},
  };
  for (auto [path, ext] : rows) EXPECT_EQ(export_extension(path), ext) << path;
}

TEST(SaveExport, ChecksInOrderInEveryLanguage) {
  TempDir dir;
  struct Lang {
    json value;
    const Texts* texts;
  };
  const Lang langs[] = {
      {nullptr, &kZhCn}, {"zh-CN", &kZhCn}, {"zh-TW", &kZhTw}, {"en", &kEn}, {"EN", &kZhCn},
      {"zh-tw", &kZhCn}, {"", &kZhCn}, {"fr", &kZhCn},
  };
  struct Row {
    const char* name;
    json bytes;
    const char* Texts::*message;
  };
  std::vector<int> seven(kPngSig.begin(), kPngSig.end() - 1);
  const Row rows[] = {
      {"report.txt", json::array(), &Texts::bad_extension},  // extension before size
      {"report", with_tail(kPngSig), &Texts::bad_extension},
      {".png", with_tail(kPngSig), &Texts::bad_extension},
      {"report.", with_tail(kPngSig), &Texts::bad_extension},
      {"sub/..", with_tail(kPngSig), &Texts::bad_extension},
      {"report.png", json::array(), &Texts::bad_size},
      {"report.png", json(seven), &Texts::mismatch},
      {"report.png", with_tail(kZipSig), &Texts::mismatch},
      {"report.xlsx", with_tail(kPngSig), &Texts::mismatch},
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

TEST(SaveExport, WritesAcceptedFiles) {
  TempDir dir;
  struct Row {
    const char* name;
    json bytes;
  };
  const Row rows[] = {
      {"REPORT.PNG", with_tail(kPngSig)},
      {"report.Png", json(kPngSig)},
      {"a.b.xlsx", with_tail(kZipSig)},
      {"word-as-workbook.xlsx", with_tail(kZipSig, {'w', 'o', 'r', 'd'})},
      {"workbook-as-word.docx", json(kZipSig)},
      {"edge.png", with_tail(kPngSig, {0, 255})},
  };
  for (const Row& row : rows) {
    CallResult r = save({{"path", dir / row.name}, {"bytes", row.bytes}, {"language", "en"}});
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
    std::string content = test::read_text(dir.path / row.name);
    std::vector<int> got(content.begin(), content.end());
    for (int& b : got) b &= 0xFF;
    EXPECT_EQ(json(got), row.bytes);
  }
}

TEST(SaveExport, SizeLimitIsExactly100MiB) {
  TempDir dir;
  std::vector<std::uint8_t> bytes(kMaxExportBytes, 0x42);
  std::copy(kZipSig.begin(), kZipSig.end(), bytes.begin());
  EXPECT_EQ(save_export(dir / "big.xlsx", bytes, "en"), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "big.xlsx"), kMaxExportBytes);
  bytes.push_back(0x42);
  EXPECT_EQ(save_export(dir / "bigger.xlsx", bytes, "en"), std::string(kEn.bad_size));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "bigger.xlsx"));
}

TEST(SaveExport, UnreadableArgumentsAreRefusedByTheFrame) {
  TempDir dir;
  const std::string path = dir / "x.png";
  const json rows[] = {
      {{"bytes", with_tail(kPngSig)}},
      {{"path", nullptr}, {"bytes", with_tail(kPngSig)}},
      {{"path", 5}, {"bytes", with_tail(kPngSig)}},
      {{"path", path}},
      {{"path", path}, {"bytes", "89504E47"}},
      {{"path", path}, {"bytes", with_tail(kPngSig, {256})}},
      {{"path", path}, {"bytes", with_tail(kPngSig, {-1})}},
      {{"path", path}, {"bytes", with_tail(kPngSig, {})}},  // placeholder replaced below
      {{"path", path}, {"bytes", with_tail(kPngSig)}, {"language", 5}},
      {{"path", path}, {"bytes", with_tail(kPngSig)}, {"language", json::array()}},
  };
  std::vector<json> cases(std::begin(rows), std::end(rows));
  cases[7]["bytes"].push_back(1.5);
  json with_true = with_tail(kPngSig);
  with_true.push_back(true);
  cases.push_back({{"path", path}, {"bytes", with_true}});
  cases.push_back(json::array());
  for (const json& args : cases) {
    CallResult r = save(args);
    SCOPED_TRACE(args.dump());
    ASSERT_TRUE(r.handled && r.answered);
    EXPECT_FALSE(r.ok);
    std::string text = r.value.get<std::string>();
    EXPECT_NE(text.find("save_export"), std::string::npos);
    EXPECT_NE(text.find("invalid argument"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SaveExport, FilesystemFailuresCarryTheSystemText) {
  TempDir dir;
  std::vector<std::uint8_t> png(kPngSig.begin(), kPngSig.end());
  // A missing folder is never created.
  EXPECT_EQ(save_export(dir / "missing/out.png", png, std::nullopt),
            std::string("无法保存文件: No such file or directory (os error 2)"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
  EXPECT_EQ(save_export(dir / "missing/out.png", png, "zh-TW"),
            std::string("無法儲存檔案: No such file or directory (os error 2)"));
  std::filesystem::create_directory(dir.path / "folder.png");
  EXPECT_EQ(save_export(dir / "folder.png", png, "en"), std::string("Could not save file: Is a directory (os error 21)"));
  // A path with NUL would otherwise be cut short at the NUL and write "a".
  std::string nul_path = dir / "a";
  nul_path += std::string("\0b.png", 6);
  EXPECT_EQ(save_export(nul_path, png, "en"), std::string("Could not save file: the path contains a NUL character"));
  EXPECT_EQ(save_export(nul_path, png, std::nullopt), std::string("无法保存文件: 路径中含有空字符"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "a"));
  CallResult r = save({{"path", nul_path}, {"bytes", json(kPngSig)}, {"language", "zh-TW"}});
  EXPECT_EQ(r.value, "無法儲存檔案: 路徑中含有空字元");
}

TEST(SaveExport, AWriteFailureAfterOpeningIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir.path / "full.png");
  std::vector<std::uint8_t> png(kPngSig.begin(), kPngSig.end());
  EXPECT_EQ(save_export(dir / "full.png", png, "en"), std::string("Could not save file: No space left on device (os error 28)"));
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
  EXPECT_EQ(save_export(path, zip, "en"), std::nullopt);
  EXPECT_EQ(test::read_text(path), std::string("PK\x03\x04!", 5));
  struct stat after{};
  stat(path.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // the same file, emptied, not a new one
  EXPECT_EQ(before.st_mode, after.st_mode);
}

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
    Launcher launch = [&](const std::string& uri) -> std::optional<std::string> {
      launched.push_back(uri);
      return std::nullopt;
    };
    CallResult r = test::run_call("open_download", {{"platform", row.platform}},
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
  Launcher failing = [](const std::string&) -> std::optional<std::string> { return "No application is registered"; };
  auto run = [&](json args) {
    return test::run_call("open_download", std::move(args), [&](frame::CommandCall& c) { return dispatch_host_command(c, failing); });
  };
  CallResult r = run({{"platform", "windows"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "No application is registered");
  for (const json& args : {json::object(), json{{"platform", 5}}, json{{"platform", nullptr}}}) {
    CallResult bad = run(args);
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.value.get<std::string>().find("`platform`"), std::string::npos);
  }
}

TEST(Dispatch, OnlyTheTwoExactNamesAreKnown) {
  for (const char* name : {"saveExport", "SAVE_EXPORT", "save_export ", " open_download", "open-download", "", "app:version"}) {
    CallResult r = test::run_call(name, {{"platform", "windows"}}, [](frame::CommandCall& c) {
      return dispatch_host_command(c, [](const std::string&) { return std::optional<std::string>(); });
    });
    EXPECT_FALSE(r.handled) << name;
    EXPECT_FALSE(r.answered) << name;
  }
}

}  // namespace
}  // namespace qv
