// Putting a backup back: files with their bytes and modes, links as links, missing folders
// made again; a file that cannot go back is named while the others still go back; files
// that are not in the backup stay.
#include "install/restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/backups.h"
#include "app/form.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "tests/test_support.h"

namespace ps::install {
namespace {

namespace fs = std::filesystem;

// Returns the permission bits of path, including the setuid, setgid and sticky bits kept by the
// 07777 mask, using lstat so that a symlink's own mode is read and not its target's. A path that
// cannot be statted gives 0, so a missing file fails any check for a nonzero mode.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

// The installation folder holds its backup under .pointsmith-backup/<timestamp>, which is the
// layout InstallFolderOfBackup maps back to the installation. The backup holds a nested file with
// mode 0640 and a symlink. The installation holds a plain file where that link belongs and a file
// the backup does not know.
class Restore : public ::testing::Test {
 protected:
  Restore() {
    fs::create_directories(backup_ + "/A/B");
    // The CRLF ending shows that the bytes go back unchanged, with no line-ending conversion.
    test::WriteFile(backup_ + "/A/B/f.txt", "kept\r\n");
    ::chmod((backup_ + "/A/B/f.txt").c_str(), 0640);
    // The link's target does not exist, so only restoring the link itself can pass; copying what
    // it points to would fail.
    fs::create_symlink("target", backup_ + "/link");
    // A regular file sits under the link's name, so the restore must replace a file with a link.
    test::WriteFile(install_ + "/link", "a file now\n");
    test::WriteFile(install_ + "/mine.txt", "not in the backup\n");
  }
  test::TempDir tmp_;
  // tmp_ is declared above install_ and backup_, so it is built before these initializers read it;
  // moving it below them would use an unbuilt TempDir.
  std::string install_ = tmp_ / "point";
  std::string backup_ = tmp_ / "point/.pointsmith-backup/2026-01-02_03-04-05";
};

TEST_F(Restore, EveryKeptFileGoesBackAndNothingElseChanges) {
  const RestoreResult result = RestoreBackup(backup_);
  ASSERT_TRUE(result.Ok()) << result.error;
  EXPECT_EQ(result.installFolder, install_);
  // Only entries that are not folders are listed, in sorted order and relative to the backup
  // folder: A and A/B are made again but are not counted.
  ASSERT_EQ(result.files.size(), 2u);
  EXPECT_EQ(result.files[0].path, "A/B/f.txt");
  EXPECT_EQ(result.files[1].path, "link");
  EXPECT_EQ(test::ReadFile(install_ + "/A/B/f.txt"), "kept\r\n");
  EXPECT_EQ(ModeOf(install_ + "/A/B/f.txt"), 0640u);
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(install_ + "/link")));
  EXPECT_EQ(fs::read_symlink(install_ + "/link"), "target");
  EXPECT_EQ(test::ReadFile(install_ + "/mine.txt"), "not in the backup\n");
  EXPECT_EQ(test::ReadFile(backup_ + "/A/B/f.txt"), "kept\r\n") << "the backup stays";
  // The list still holds exactly this backup, so the restore neither deletes it nor makes a new
  // backup of the files it replaced.
  EXPECT_EQ(ListBackups(install_), std::vector<std::string>{backup_});
}

TEST_F(Restore, AFileThatCannotGoBackIsNamedAndTheOthersStillGoBack) {
  // A plain file named A blocks the folder A/B from being made, so only A/B/f.txt fails. The
  // trailing slash passed below must resolve to the same installation.
  test::WriteFile(install_ + "/A", "a file where the folder was\n");
  const RestoreResult result = RestoreBackup(backup_ + "/");
  EXPECT_FALSE(result.Ok());
  ASSERT_EQ(result.files.size(), 2u);
  EXPECT_FALSE(result.files[0].ok);
  EXPECT_FALSE(result.files[0].error.empty());
  EXPECT_TRUE(result.files[1].ok);
  // The blocking file is left as it was, and the link entry after the failed one is still
  // restored.
  EXPECT_EQ(test::ReadFile(install_ + "/A"), "a file where the folder was\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(install_ + "/link")));
}

// Only a direct child of .pointsmith-backup maps to an installation, and a trailing slash is
// allowed. An unrelated folder, or the backups folder itself, gives an empty string. None of these
// paths exist, so the mapping rests on the path text alone.
TEST(RestoreFolders, OnlyAFolderInTheBackupsFolderBelongsToAnInstallation) {
  EXPECT_EQ(InstallFolderOfBackup("/srv/point/.pointsmith-backup/2026-01-02_03-04-05"), "/srv/point");
  EXPECT_EQ(InstallFolderOfBackup("/srv/point/.pointsmith-backup/2026-01-02_03-04-05/"), "/srv/point");
  EXPECT_EQ(InstallFolderOfBackup("/srv/point/T-MAIL"), "");
  EXPECT_EQ(InstallFolderOfBackup("/srv/point/.pointsmith-backup"), "");
  EXPECT_FALSE(RestoreBackup("/srv/point/T-MAIL").error.empty());
}

// The window's restore command: the backups of the folder the answers name, newest first,
// each with when it was made and how many files it holds; nothing goes back unless the user
// says yes, and the outcome is told.
TEST_F(Restore, TheCommandListsTheBackupsNewestFirstAndRestoresOnlyWhenConfirmed) {
  // An older backup with one file makes the list hold two entries whose counts differ, 1 and 2, so
  // each count's word form is checked.
  const std::string older = tmp_ / "point/.pointsmith-backup/2025-11-30_23-59-58";
  fs::create_directories(older);
  test::WriteFile(older + "/mine.txt", "older\n");
  const test::ScopedEnv windir("WINDIR", tmp_.Str());
  // The scripted answers are used in order: No to the first confirmation, Yes to the second, and
  // Ok to the outcome message.
  host::ScriptedMessageBoxes boxes({host::MbResult::No, host::MbResult::Yes, host::MbResult::Ok});
  app::TForm1 form(boxes, app::FormOptions{tmp_.Str() + "/"});
  form.InstallDirEdit.SetText(host::A(install_));

  const auto backups = app::BackupsOf(form);
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups[0].folder, backup_);
  // The count is of the files in that backup: f.txt and the link give 2.
  EXPECT_EQ(host::AnsiToUtf8(backups[0].label), "02.01.2026 03:04:05, 2 файла");
  EXPECT_EQ(host::AnsiToUtf8(backups[1].label), "30.11.2025 23:59:58, 1 файл");

  // A No answer returns false and leaves the install folder untouched; the plain file is still in
  // the link's place.
  EXPECT_FALSE(app::RestoreBackupCmd(form, backups[0])) << "answered no";
  EXPECT_EQ(test::ReadFile(install_ + "/link"), "a file now\n");
  EXPECT_TRUE(app::RestoreBackupCmd(form, backups[0]));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(install_ + "/link")));
  EXPECT_EQ(test::ReadFile(install_ + "/mine.txt"), "not in the backup\n");

  const auto asked = boxes.Asked();
  // Three boxes appear: two confirmations, and one outcome that is shown only after the accepted
  // restore.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(host::AnsiToUtf8(asked[0].text),
            "Вернуть в каталог " + install_ +
                " файлы, сохраненные 02.01.2026 03:04:05 (2 файла)?\n\nОни заменят файлы с теми же именами. "
                "Другие файлы каталога не изменятся.");
  EXPECT_EQ(asked[2].icon, host::MbIcon::Information);
  EXPECT_EQ(host::AnsiToUtf8(asked[2].text), "Восстановлено 2 из 2 файлов в каталоге " + install_ + ".");

  // Later backups of the same second carry a number; they sort by it and show it.
  for (const char* n : {"-2", "-10"}) fs::create_directories(backup_ + n);
  const auto same = app::BackupsOf(form);
  ASSERT_EQ(same.size(), 4u);
  EXPECT_EQ(same[0].folder, backup_ + "-10");
  EXPECT_EQ(same[1].folder, backup_ + "-2");
  EXPECT_EQ(same[2].folder, backup_);
  // The label shows the number in brackets, and an empty backup folder counts 0 files.
  EXPECT_EQ(host::AnsiToUtf8(same[1].label), "02.01.2026 03:04:05 (2), 0 файлов");

  form.InstallDirEdit.SetText(host::A(tmp_ / "elsewhere"));
  // A folder with no backups folder under it gives an empty list.
  EXPECT_TRUE(app::BackupsOf(form).empty());
}

}  // namespace
}  // namespace ps::install
