// Keeping replaced files through our extension of the archive operations
// (RARSetBackupFolder): a package unpacked over a folder keeps the files whose content it
// changes, under the spelling found on disk, with their mode, links as links; keeps nothing
// for a file it leaves the same; and does not replace a file it cannot keep.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/unrar.h"
#include "install/package_writer.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

using namespace ps::host::unrar;
namespace fs = std::filesystem;

struct Extracted {
  std::vector<int> results;
  std::vector<std::pair<std::string, int>> placed;  // as the callback told
};

// Unpacks `archive` below `dest`, keeping replaced files in `backup`.
Extracted ExtractKeeping(const std::string& archive, const std::string& dest, const std::string& backup) {
  Extracted out;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchive(&open);
  EXPECT_EQ(open.OpenResult, 0u);
  if (h == nullptr) return out;
  EXPECT_EQ(RARSetBackupFolder(
                h, backup.c_str(),
                [](void* user, const char* path, int kept) {
                  static_cast<Extracted*>(user)->placed.emplace_back(path, kept);
                },
                &out),
            ERAR_SUCCESS);
  RARHeaderData header{};
  while (RARReadHeader(h, &header) == ERAR_SUCCESS) {
    out.results.push_back(RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr));
  }
  RARCloseArchive(h);
  return out;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

class KeepReplaced : public ::testing::Test {
 protected:
  KeepReplaced() {
    // The package: names in byte order, as the archive holds them.
    fs::create_directories(tmp_ / "package/T-MAIL");
    WriteFile(tmp_ / "package/NEW.TXT", "new file\r\n");
    WriteFile(tmp_ / "package/T-MAIL/LINKED.TXT", "package text\r\n");
    WriteFile(tmp_ / "package/T-MAIL/SAME.TXT", "same\r\n");
    WriteFile(tmp_ / "package/T-MAIL/SHARED.TXT", "package text\r\n");
    WriteFile(tmp_ / "package/T-MAIL/T-MAIL.CTL", "Baud   19200\r\n");
    std::string error;
    EXPECT_TRUE(install::WritePackage(tmp_ / "package", archive_, error)) << error;

    // What the user has: the folder spelled in lower case, an edited file readable by its
    // owner alone, a file the package holds unchanged, a link to a file elsewhere, and a
    // file with a second name outside.
    fs::create_directories(dest_ + "/t-mail");
    WriteFile(dest_ + "/t-mail/t-mail.ctl", "Baud   38400 ; mine\r\n");
    ::chmod((dest_ + "/t-mail/t-mail.ctl").c_str(), 0600);
    WriteFile(dest_ + "/t-mail/SAME.TXT", "same\r\n");
    WriteFile(outside_, "outside, never touched\n");
    fs::create_symlink(outside_, dest_ + "/t-mail/LINKED.TXT");
    WriteFile(dest_ + "/t-mail/SHARED.TXT", "old shared\n");
    fs::create_hard_link(dest_ + "/t-mail/SHARED.TXT", tmp_ / "second-name");
  }

  TempDir tmp_;
  std::string archive_ = tmp_ / "DATA.KIT";
  std::string dest_ = tmp_ / "point";
  std::string backup_ = tmp_ / "point/.pointsmith-backup/now";
  std::string outside_ = tmp_ / "outside.txt";
};

TEST_F(KeepReplaced, ChangedFilesAreKeptUnderTheirSpellingWithTheirModeLinksAsLinks) {
  const Extracted run = ExtractKeeping(archive_, dest_, backup_);
  EXPECT_EQ(run.results, std::vector<int>(6, ERAR_SUCCESS));
  // 1: the replaced file was kept; 2: it held the same bytes and was not; 0: there was none.
  const std::vector<std::pair<std::string, int>> placed = {
      {"NEW.TXT", 0},           {"t-mail/LINKED.TXT", 1}, {"t-mail/SAME.TXT", 2},
      {"t-mail/SHARED.TXT", 1}, {"t-mail/t-mail.ctl", 1},
  };
  EXPECT_EQ(run.placed, placed);

  // The new content is in place; the old one is in the backup, byte for byte.
  EXPECT_EQ(ReadFile(dest_ + "/t-mail/t-mail.ctl"), "Baud   19200\r\n");
  EXPECT_EQ(ReadFile(backup_ + "/t-mail/t-mail.ctl"), "Baud   38400 ; mine\r\n");
  EXPECT_EQ(ModeOf(backup_ + "/t-mail/t-mail.ctl"), 0600u);
  EXPECT_EQ(ModeOf(backup_), 0700u);
  EXPECT_EQ(ModeOf(backup_ + "/t-mail"), 0700u);
  EXPECT_FALSE(fs::exists(backup_ + "/t-mail/SAME.TXT")) << "same content: nothing to keep";
  EXPECT_FALSE(fs::exists(backup_ + "/NEW.TXT"));

  // The link was replaced by a file, kept as the link; its target was never written.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_ + "/t-mail/LINKED.TXT")));
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(backup_ + "/t-mail/LINKED.TXT")));
  EXPECT_EQ(fs::read_symlink(backup_ + "/t-mail/LINKED.TXT"), outside_);
  EXPECT_EQ(ReadFile(outside_), "outside, never touched\n");

  // A file with a second name is kept as a copy: what is written through that name later
  // does not change the backup.
  EXPECT_EQ(ReadFile(backup_ + "/t-mail/SHARED.TXT"), "old shared\n");
  WriteFile(tmp_ / "second-name", "changed later\n");
  EXPECT_EQ(ReadFile(backup_ + "/t-mail/SHARED.TXT"), "old shared\n");
}

TEST_F(KeepReplaced, AFileThatCannotBeKeptIsNotReplaced) {
  // The backup folder's place is taken by a file: nothing can be kept there.
  fs::create_directories(dest_ + "/.pointsmith-backup");
  WriteFile(backup_, "in the way\n");
  const Extracted run = ExtractKeeping(archive_, dest_, backup_);
  // NEW.TXT and SAME.TXT (and the folder) replace nothing that needs keeping; the link, the
  // file with a second name and T-MAIL.CTL stay as they were.
  const std::vector<int> expected = {ERAR_SUCCESS, ERAR_SUCCESS, ERAR_ECREATE,
                                     ERAR_SUCCESS, ERAR_ECREATE, ERAR_ECREATE};
  EXPECT_EQ(run.results, expected);
  EXPECT_EQ(ReadFile(dest_ + "/t-mail/t-mail.ctl"), "Baud   38400 ; mine\r\n");
  EXPECT_EQ(ModeOf(dest_ + "/t-mail/t-mail.ctl"), 0600u);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dest_ + "/t-mail/LINKED.TXT")));
  EXPECT_EQ(ReadFile(dest_ + "/t-mail/SHARED.TXT"), "old shared\n");
  for (const auto& entry : fs::directory_iterator(dest_ + "/t-mail")) {
    EXPECT_EQ(entry.path().filename().string().rfind(".~ps", 0), std::string::npos)
        << "no temporary file left";
  }
}

}  // namespace
}  // namespace ps::test
