#include "host/tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/test_support.h"

namespace ps::host {
namespace {

namespace fs = std::filesystem;

TEST(PrivateTempDir, NewEmptyOwnerOnlyAndGoneWithWhatItHolds) {
  const test::TempDir root;
  const test::ScopedEnv tmpdir("TMPDIR", root.Str());
  test::WriteFile(root / "victim", "keep");
  std::string path;
  {
    const auto a = PrivateTempDir::Create("ps-");
    const auto b = PrivateTempDir::Create("ps-");
    ASSERT_TRUE(a && b);
    path = a->Path();
    EXPECT_NE(a->Path(), b->Path());
    EXPECT_EQ(fs::path(path).parent_path(), root.Path());
    EXPECT_EQ(fs::path(path).filename().string().rfind("ps-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(path));
    // What is left in it goes with it; a link goes as a link.
    test::WriteFile(path + "/file", "x");
    fs::create_directory_symlink(root.Path(), path + "/link-to-root");
    fs::create_symlink(root / "victim", path + "/link-to-file");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_EQ(test::ReadFile(root / "victim"), "keep");
  EXPECT_TRUE(fs::exists(root.Path()));
}

TEST(PrivateTempDir, TmpdirThatIsNoAbsoluteFolderGivesTmp) {
  for (const char* value : {"relative/dir", "/nonexistent/folder"}) {
    const test::ScopedEnv tmpdir("TMPDIR", std::string(value));
    const auto dir = PrivateTempDir::Create("ps-");
    ASSERT_TRUE(dir) << value;
    EXPECT_EQ(fs::path(dir->Path()).parent_path(), fs::path("/tmp")) << value;
  }
}

}  // namespace
}  // namespace ps::host
