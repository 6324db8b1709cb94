// The directory chooser of the installation-directory page, over real folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/form.h"
#include "host/codepage.h"
#include "tests/wizard_support.h"

namespace ps::test {
namespace {

using app::TForm1;

class WizardChooser : public ::testing::Test {
 protected:
  WizardEnv env;
  TempDir tree;  // a/b/c, x, and a file beside them
  host::ScriptedMessageBoxes boxes;
  std::unique_ptr<TForm1> form = env.MakeForm(boxes);

  void SetUp() override {
    std::filesystem::create_directories(tree.Path() / "a" / "b" / "c");
    std::filesystem::create_directories(tree.Path() / "x");
    WriteFile(tree / "file.txt", "not a folder");
    form->NextClick(1);
  }
};

TEST_F(WizardChooser, CancelRestoresTheTextAfterSeveralFolderChanges) {
  form->InstallDirEdit.SetText("/opt/kit/");
  form->BrowseClick();
  EXPECT_TRUE(form->DirChooserPanel.Visible());
  EXPECT_EQ(form->InstallDirEdit.Text(), "/opt/kit/");  // opening the chooser changes nothing

  const std::vector<std::string> moves = {tree.Str(),     tree / "a",   tree / "a/b",
                                          tree / "a/b/c", tree / "a/b", tree / "x"};
  for (const std::string& folder : moves) {
    form->DirListChange(folder);
    EXPECT_EQ(form->InstallDirEdit.Text(), folder);
    EXPECT_EQ(form->DirList.Directory(), folder);
  }
  form->DirCancelClick();
  EXPECT_FALSE(form->DirChooserPanel.Visible());
  EXPECT_EQ(form->InstallDirEdit.Text(), "/opt/kit/");
  EXPECT_EQ(VisiblePages(*form), std::vector<int>{2});
}

TEST_F(WizardChooser, OkKeepsTheChosenFolderAndTheListMovesAsAUserMoves) {
  form->InstallDirEdit.SetText(tree.Str());
  form->BrowseClick();
  EXPECT_EQ(form->DirList.Directory(), tree.Str());  // opens where the box points
  EXPECT_EQ(form->DirList.Folders(), (std::vector<std::string>{"a", "x"}));

  form->DirListChange(form->DirList.SubFolder("a"));
  EXPECT_EQ(form->InstallDirEdit.Text(), tree / "a");
  EXPECT_EQ(form->DirList.Folders(), std::vector<std::string>{"b"});
  form->DirListChange(form->DirList.SubFolder("b"));
  form->DirListChange(form->DirList.Parent());
  EXPECT_EQ(form->InstallDirEdit.Text(), tree / "a");

  // Neither a file nor a missing folder can be chosen.
  form->DirListChange(tree / "file.txt");
  form->DirListChange(tree / "missing");
  EXPECT_EQ(form->InstallDirEdit.Text(), tree / "a");
  EXPECT_EQ(form->DirList.Directory(), tree / "a");

  form->DirOkClick();
  EXPECT_FALSE(form->DirChooserPanel.Visible());
  EXPECT_EQ(form->InstallDirEdit.Text(), tree / "a");

  // A box naming no folder leaves the list where the user left it.
  form->InstallDirEdit.SetText("");
  form->BrowseClick();
  EXPECT_EQ(form->DirList.Directory(), tree / "a");
  EXPECT_EQ(form->InstallDirEdit.Text(), "");
  form->DirCancelClick();
  EXPECT_EQ(form->InstallDirEdit.Text(), "");
}

// Folder names on disk are UTF-8; the box holds Windows-1251 text like every answer.
TEST_F(WizardChooser, ACyrillicFolderIsShownAndOpenedUnderItsOwnName) {
  const std::string utf8Name = "Фидо";
  std::filesystem::create_directories(tree.Path() / utf8Name);
  form->InstallDirEdit.SetText(host::A(tree / utf8Name));
  form->BrowseClick();
  EXPECT_EQ(form->DirList.Directory(), tree / utf8Name);
  form->DirListChange(form->DirList.Parent());
  form->DirListChange(form->DirList.SubFolder(utf8Name));
  EXPECT_EQ(form->InstallDirEdit.Text(), host::A(tree / utf8Name));
}

// A folder whose name Windows-1251 cannot hold never reaches the box with '?' in its name:
// in the home folder the box names it by a drive path, which leads to the same folder;
// elsewhere the box keeps its text and the chooser says why.
TEST_F(WizardChooser, AFolderWindows1251CannotNameIsNamedInTheHomeFolderOrNotAtAll) {
  const std::string home = tree / "h日本";
  std::filesystem::create_directories(home + "/point/東");
  std::filesystem::create_directories(tree / "外");
  const ScopedEnv homeEnv("HOME", home);
  form->InstallDirEdit.SetText("C:\\point");
  form->BrowseClick();
  EXPECT_EQ(form->DirList.Directory(), home + "/point") << "a drive path opens in the home folder";

  const struct {
    std::string folder;
    std::string text;  // the box's text after the move
    bool note;         // the chooser says why the box did not follow
  } moves[] = {
      {home, "C:\\", false},
      {home + "/point/東", "C:\\", true},
      {home + "/point", "C:\\point", false},
      {tree / "外", "C:\\point", true},
      {tree / "a", tree / "a", false},
      {tree / "外", tree / "a", true},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.folder);
    form->DirListChange(m.folder);
    EXPECT_EQ(form->DirList.Directory(), m.folder) << "the list moves all the same";
    EXPECT_EQ(form->InstallDirEdit.Text(), m.text);
    EXPECT_EQ(form->DirChooserNote.Caption().empty(), !m.note);
  }
  form->DirOkClick();
  EXPECT_EQ(form->InstallDirEdit.Text(), tree / "a");
  EXPECT_TRUE(form->DirChooserNote.Caption().empty());
}

TEST_F(WizardChooser, TheRootIsItsOwnParent) {
  const std::string top = std::next(tree.Path().begin())->string();  // e.g. "tmp"
  form->InstallDirEdit.SetText("/");
  form->BrowseClick();
  EXPECT_EQ(form->DirList.Directory(), "/");
  EXPECT_EQ(form->DirList.Parent(), "/");
  form->DirListChange(form->DirList.SubFolder(top));
  EXPECT_EQ(form->InstallDirEdit.Text(), "/" + top);
  form->DirListChange(form->DirList.Parent());
  EXPECT_EQ(form->InstallDirEdit.Text(), "/");
}

// A box naming no folder opens the chooser in the home folder, not wherever the program
// was started.
TEST_F(WizardChooser, ABoxNamingNoFolderOpensTheHomeFolder) {
  const ScopedEnv home("HOME", (tree / "x"));
  form->InstallDirEdit.SetText("/no/such/folder/kit");
  form->BrowseClick();
  EXPECT_EQ(form->DirList.Directory(), tree / "x");
  EXPECT_EQ(form->InstallDirEdit.Text(), "/no/such/folder/kit");
}

}  // namespace
}  // namespace ps::test
