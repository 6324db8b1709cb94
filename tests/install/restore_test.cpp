// Putting a backup back: files with their bytes and modes, links as links, missing folders
// made again; a file that cannot go back is named while the others still go back; files
// that are not in the backup stay.
#include "install/restore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/test_support.h"

namespace ps::install {
namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

class Restore : public ::testing::Test {
 protected:
  Restore() {
    fs::create_directories(backup_ + "/A/B");
    test::WriteFile(backup_ + "/A/B/f.txt", "kept\r\n");
    ::chmod((backup_ + "/A/B/f.txt").c_str(), 0640);
    fs::create_symlink("target", backup_ + "/link");
    test::WriteFile(install_ + "/link", "a file now\n");
    test::WriteFile(install_ + "/mine.txt", "not in the backup\n");
  }
  test::TempDir tmp_;
  std::string install_ = tmp_ / "point";
  std::string backup_ = tmp_ / "point/.pointsmith-backup/2026-01-02_03-04-05";
};

TEST_F(Restore, EveryKeptFileGoesBackAndNothingElseChanges) {
  const RestoreResult result = RestoreBackup(backup_);
  ASSERT_TRUE(result.Ok()) << result.error;
  EXPECT_EQ(result.installFolder, install_);
  ASSERT_EQ(result.files.size(), 2u);
  EXPECT_EQ(result.files[0].path, "A/B/f.txt");
  EXPECT_EQ(result.files[1].path, "link");
  EXPECT_EQ(test::ReadFile(install_ + "/A/B/f.txt"), "kept\r\n");
  EXPECT_EQ(ModeOf(install_ + "/A/B/f.txt"), 0640u);
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(install_ + "/link")));
  EXPECT_EQ(fs::read_symlink(install_ + "/link"), "target");
  EXPECT_EQ(test::ReadFile(install_ + "/mine.txt"), "not in the backup\n");
  EXPECT_EQ(test::ReadFile(backup_ + "/A/B/f.txt"), "kept\r\n") << "the backup stays";
  EXPECT_EQ(ListBackups(install_), std::vector<std::string>{backup_});
}

TEST_F(Restore, AFileThatCannotGoBackIsNamedAndTheOthersStillGoBack) {
  test::WriteFile(install_ + "/A", "a file where the folder was\n");
  const RestoreResult result = RestoreBackup(backup_ + "/");
  EXPECT_FALSE(result.Ok());
  ASSERT_EQ(result.files.size(), 2u);
  EXPECT_FALSE(result.files[0].ok);
  EXPECT_FALSE(result.files[0].error.empty());
  EXPECT_TRUE(result.files[1].ok);
  EXPECT_EQ(test::ReadFile(install_ + "/A"), "a file where the folder was\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(install_ + "/link")));
}

TEST(RestoreFolders, OnlyAFolderInTheBackupsFolderBelongsToAnInstallation) {
  EXPECT_EQ(InstallFolderOfBackup("/srv/point/.pointsmith-backup/2026-01-02_03-04-05"), "/srv/point");
  EXPECT_EQ(InstallFolderOfBackup("/srv/point/.pointsmith-backup/2026-01-02_03-04-05/"), "/srv/point");
  EXPECT_EQ(InstallFolderOfBackup("/srv/point/T-MAIL"), "");
  EXPECT_EQ(InstallFolderOfBackup("/srv/point/.pointsmith-backup"), "");
  EXPECT_FALSE(RestoreBackup("/srv/point/T-MAIL").error.empty());
}

}  // namespace
}  // namespace ps::install
