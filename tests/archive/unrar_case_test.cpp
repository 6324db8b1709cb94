// Entry names find what the destination holds regardless of ASCII letter case, as on the
// DOS volumes the packages were made for: what was there before, what an earlier entry of
// the same pass made, and what someone else changed between two entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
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

// Packs `files` (relative path -> content) with the package builder; entries come in byte
// order of their names, each folder right before its content.
std::string Pack(const TempDir& dir, const std::map<std::string, std::string>& files) {
  const fs::path tree = dir.Path() / "tree";
  for (const auto& [path, content] : files) {
    fs::create_directories((tree / path).parent_path());
    WriteFile((tree / path).string(), content);
  }
  const std::string archive = dir / "DATA.KIT";
  std::string error;
  EXPECT_TRUE(install::WritePackage(tree.string(), archive, error)) << error;
  return archive;
}

// Extracts every entry into `dest` in one pass, running `before(name)` before each entry
// (name as shown, with '\' separators); the result of each entry by name.
std::map<std::string, int> ExtractPass(const std::string& archive, const std::string& dest,
                                       const std::function<void(const std::string&)>& before = {}) {
  std::map<std::string, int> results;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchive(&open);
  EXPECT_NE(h, nullptr);
  if (h == nullptr) return results;
  RARHeaderData header{};
  while (RARReadHeader(h, &header) == ERAR_SUCCESS) {
    if (before) before(header.FileName);
    results[header.FileName] = RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr);
  }
  RARCloseArchive(h);
  return results;
}

// Everything below `root`: a folder as "/", a symbolic link as "->", a file as its content.
std::map<std::string, std::string> Listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string path = e.path().lexically_relative(root).generic_string();
    if (e.is_symlink()) {
      out[path] = "->";
    } else if (e.is_directory()) {
      out[path] = "/";
    } else {
      out[path] = ReadFile(e.path().string());
    }
  }
  return out;
}

// Later entries of one pass go into the folders and files the earlier ones made, whatever
// the case of their names.
TEST(UnrarCase, LaterEntriesFindWhatEarlierOnesMade) {
  TempDir dir;
  const std::string archive = Pack(dir, {{"DIR/b.txt", "b"},
                                         {"Dir/a.txt", "a"},
                                         {"Dir/sub/c.txt", "c"},
                                         {"dir/SUB/d.txt", "d"},
                                         {"dir/X.TXT", "first"},
                                         {"dir/x.txt", "second"}});
  const std::string dest = dir / "dest";
  for (const auto& [name, result] : ExtractPass(archive, dest)) EXPECT_EQ(result, ERAR_SUCCESS) << name;
  const std::map<std::string, std::string> expected = {
      {"DIR", "/"},           {"DIR/a.txt", "a"},     {"DIR/b.txt", "b"},     {"DIR/sub", "/"},
      {"DIR/sub/c.txt", "c"}, {"DIR/sub/d.txt", "d"}, {"DIR/X.TXT", "second"}};
  EXPECT_EQ(Listing(dest), expected);
}

// An exact match wins; otherwise the first name in byte order among those that differ
// only in case.
TEST(UnrarCase, ExactNameFirstThenFirstInByteOrder) {
  TempDir dir;
  const std::string archive = Pack(dir, {{"Notes.TXT", "exact"}, {"nOTES.TXT", "first in byte order"}});
  const std::string dest = dir / "dest";
  fs::create_directories(dest);
  WriteFile(dir / "dest/notes.txt", "3");
  WriteFile(dir / "dest/Notes.TXT", "2");
  WriteFile(dir / "dest/NOTES.txt", "1");
  for (const auto& [name, result] : ExtractPass(archive, dest)) EXPECT_EQ(result, ERAR_SUCCESS) << name;
  const std::map<std::string, std::string> expected = {
      {"NOTES.txt", "first in byte order"}, {"Notes.TXT", "exact"}, {"notes.txt", "3"}};
  EXPECT_EQ(Listing(dest), expected);
}

// What someone else makes, removes or renames in the destination while a pass is under
// way counts for the next entry; a symbolic link put there is never followed. Both while
// the folders are listed for every lookup (the first few dozen of a pass) and once they are
// watched: the padding entries come first and use up those lookups.
TEST(UnrarCase, ChangesBetweenEntriesAreSeen) {
  for (const int padding : {0, 40}) {
    SCOPED_TRACE(padding);
    TempDir dir;
    std::map<std::string, std::string> files = {
        {"a.txt", "a"}, {"m/f.txt", "f"}, {"n.txt", "new"}, {"o/g.txt", "g"}, {"o/h.txt", "h"}};
    std::map<std::string, std::string> expected = {{"a.txt", "a"},        {"M", "/"},  {"M/f.txt", "f"},
                                                   {"N.TXT", "new"},      {"O", "->"}, {"o-moved", "/"},
                                                   {"o-moved/g.txt", "g"}};
    std::map<std::string, int> expectedResults = {
        {"a.txt", 0}, {"m", 0},        {"m\\f.txt", 0},           {"n.txt", 0},
        {"o", 0},     {"o\\g.txt", 0}, {"o\\h.txt", ERAR_ECREATE}};
    for (int i = 0; i < padding; ++i) {
      const std::string name = "0pad/" + std::to_string(100 + i) + ".txt";
      files[name] = "p";
      expected[name] = "p";
      expectedResults["0pad\\" + std::to_string(100 + i) + ".txt"] = 0;
    }
    if (padding > 0) {
      expected["0pad"] = "/";
      expectedResults["0pad"] = 0;
    }
    const std::string archive = Pack(dir, files);
    const std::string dest = dir / "dest";
    const std::string outside = dir / "outside";
    fs::create_directories(outside);
    const auto someoneElse = [&](const std::string& next) {
      if (next == "m") {
        fs::create_directories(dir / "dest/M");  // a folder made after the root was looked into
      } else if (next == "n.txt") {
        WriteFile(dir / "dest/N.TXT", "old");  // a file likewise
      } else if (next == "o\\g.txt") {
        fs::remove_all(dir / "dest/o");  // the folder the entry before made
      } else if (next == "o\\h.txt") {
        fs::rename(dir / "dest/o", dir / "dest/o-moved");
        ASSERT_EQ(::symlink(outside.c_str(), (dir / "dest/O").c_str()), 0);
      }
    };
    EXPECT_EQ(ExtractPass(archive, dest, someoneElse), expectedResults);
    EXPECT_EQ(Listing(dest), expected);
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

}  // namespace
}  // namespace ps::test
