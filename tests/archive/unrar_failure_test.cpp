// Why an entry could not be written: the archive library keeps the system's error and the
// file or folder it concerns (or its own reason) for the worker's summary.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "host/unrar.h"
#include "tests/archive/archive_support.h"
#include "tests/test_support.h"

namespace ps::host::unrar {
namespace {

namespace fs = std::filesystem;

struct Failure {
  int result = 0;
  int error = 0;
  unsigned reason = RAR_REASON_NONE;
  std::string path;
};

// Extracts every entry of `archive` into `dest`, with `backup` as the backup folder when
// given, and returns the result and the failure record of the last entry.
Failure ExtractLast(const std::string& archive, const std::string& dest, const std::string& backup = {}) {
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchive(&open);
  EXPECT_NE(h, nullptr);
  if (h == nullptr) return {};
  if (!backup.empty()) RARSetBackupFolder(h, backup.c_str(), nullptr, nullptr);
  Failure last;
  RARHeaderData header{};
  while (RARReadHeader(h, &header) == ERAR_SUCCESS) {
    last.result = RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr);
    RARFailureData data;
    EXPECT_EQ(RARGetFailure(h, &data), ERAR_SUCCESS);
    last.error = data.SystemError;
    last.reason = data.Reason;
    last.path = data.Path;
  }
  RARCloseArchive(h);
  return last;
}

TEST(UnrarFailure, AFailedEntryKeepsTheSystemsReasonAndWhereItHappened) {
  test::TempDir tmp;
  const std::string longName(300, 'N');
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string dest;  // below tmp
    bool withBackup;
    int error;
    unsigned reason;
    std::string path;  // below tmp; empty: none
  } cases[] = {
      {"a name longer than the file system allows",
       {{"ECHO\\" + longName, "x"}},
       "a",
       false,
       ENAMETOOLONG,
       RAR_REASON_NONE,
       "a/ECHO/" + longName},
      {"a file where a folder is needed",
       {{"ECHO", "file"}, {"ECHO\\MSG\\README.TXT", "x"}},
       "b",
       false,
       ENOTDIR,
       RAR_REASON_NONE,
       "b/ECHO"},
      {"an empty name", {{"", "x"}}, "c", false, 0, RAR_REASON_NO_NAME, ""},
      {"a name of nothing but the parent folder", {{"..", "x"}}, "d", false, 0, RAR_REASON_NO_NAME, ""},
      {"a destination below a file",
       {{"README.TXT", "x"}},
       "plain/point",
       false,
       ENOTDIR,
       RAR_REASON_NONE,
       "plain/point"},
      {"a backup folder below a file",
       {{"README.TXT", "new"}},
       "e",
       true,
       ENOTDIR,
       RAR_REASON_NONE,
       "e/.pointsmith-backup/1"},
  };
  test::WriteFile(tmp / "plain", "a file, not a folder");
  fs::create_directories(tmp / "e");
  test::WriteFile(tmp / "e/README.TXT", "old");
  test::WriteFile(tmp / "e/.pointsmith-backup", "a file, not a folder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = tmp / (std::string(c.dest == "plain/point" ? "p" : c.dest) + ".rar");
    test::WriteFile(archive, test::StoredRar(c.entries));
    const Failure f =
        ExtractLast(archive, tmp / c.dest, c.withBackup ? tmp / (c.dest + "/.pointsmith-backup/1") : "");
    EXPECT_EQ(f.result, ERAR_ECREATE);
    EXPECT_EQ(f.error, c.error);
    EXPECT_EQ(f.reason, c.reason);
    EXPECT_EQ(f.path, c.path.empty() ? "" : tmp / c.path);
  }
  EXPECT_EQ(test::ReadFile(tmp / "e/README.TXT"), "old") << "a file that could not be kept stays";
}

// An entry that went through, after one that failed, leaves nothing to report.
TEST(UnrarFailure, ASuccessfulEntryClearsTheRecord) {
  test::TempDir tmp;
  const std::string archive = tmp / "x.rar";
  test::WriteFile(archive, test::StoredRar({{std::string(300, 'N'), "x"}, {"GOOD.TXT", "y"}}));
  const Failure f = ExtractLast(archive, tmp / "dest");
  EXPECT_EQ(f.result, ERAR_SUCCESS);
  EXPECT_EQ(f.error, 0);
  EXPECT_EQ(f.path, "");
  EXPECT_EQ(test::ReadFile(tmp / "dest/GOOD.TXT"), "y");
}

}  // namespace
}  // namespace ps::host::unrar
