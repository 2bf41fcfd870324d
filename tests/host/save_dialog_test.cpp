// What the GTK save dialog's accepted file becomes for the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frame/gtk/gtk_host.h"
#include "test_support.h"

namespace qv::frame::gtk {
namespace {

using Kind = DialogChoice::Kind;

TEST(SaveDialogChoice, APathThatIsNotUtf8IsRefusedWithTheReasonNotTakenForACancel) {
  test::TempDir dir;
  // A folder named in Latin-1, as an older system or a mounted disk leaves it.
  const std::string folder = dir.path.string() + "/Ger\xE4te";
  std::filesystem::create_directory(folder);
  for (const char* name : {"/Rack Diagram.xlsx", "/Rack Diagram"}) {
    SCOPED_TRACE(name);
    DialogChoice choice = judgeChoice(folder + name, "xlsx");
    EXPECT_EQ(choice.kind, Kind::Refused);
    EXPECT_NE(choice.text.find("not valid UTF-8"), std::string::npos) << choice.text;
    // The folder as GTK shows it, so the user can find it.
    EXPECT_NE(choice.text.find("Ger\xEF\xBF\xBD" "te"), std::string::npos) << choice.text;
    EXPECT_TRUE(g_utf8_validate(choice.text.c_str(), -1, nullptr));
  }
}

// As the Windows dialog does with its default extension: a typed name without
// one gets the filter's; a name that has one keeps it, whichever it is.
TEST(SaveDialogChoice, ANameWithoutAnExtensionGetsTheFiltersOne) {
  test::TempDir dir;
  const std::string d = dir / "";
  { std::ofstream(d + "taken.xlsx") << "old"; }
  std::filesystem::create_directory(d + "rack.room");
  struct Row {
    std::string typed, extension;
    Kind kind;
    std::string answer;
  } rows[] = {
      {"Rack Diagram_2025-01-01", "xlsx", Kind::Path, "Rack Diagram_2025-01-01.xlsx"},
      {"机柜图_2025-01-01", "png", Kind::Path, "机柜图_2025-01-01.png"},
      {".report", "docx", Kind::Path, ".report.docx"},
      {"rack.room/plan", "xlsx", Kind::Path, "rack.room/plan.xlsx"},
      {"report.XLSX", "xlsx", Kind::Path, "report.XLSX"},
      {"report.docx", "xlsx", Kind::Path, "report.docx"},
      {"report.txt", "xlsx", Kind::Path, "report.txt"},
      {"report", "", Kind::Path, "report"},
      // The dialog confirmed replacing "taken", which is not there; replacing
      // taken.xlsx is asked in the dialog again.
      {"taken", "xlsx", Kind::AskAgain, "taken.xlsx"},
      {"taken.xlsx", "xlsx", Kind::Path, "taken.xlsx"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    DialogChoice choice = judgeChoice(d + row.typed, row.extension);
    EXPECT_EQ(choice.kind, row.kind);
    EXPECT_EQ(choice.text, d + row.answer);
  }
  EXPECT_EQ(test::readText(d + "taken.xlsx"), "old");
}

}  // namespace
}  // namespace qv::frame::gtk
