#include "config/tconfig.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "host/codepage.h"
#include "host/paths.h"
#include "tests/config/support.h"

namespace ps::config {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

constexpr std::int32_t kEnd = TConfig::kAppendLine;

// A temporary folder that is also the current directory; the edited files lie in it, and so
// does the temporary copy of a Save.
class TConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host::SetCurrentDir(dir_.Str())); }
  std::string Path(const char* name = "TEST.CFG") const { return dir_ / name; }
  bool TempCopyLeft() const { return fs::exists(dir_ / TConfig::kTempName); }

  test::TempDir dir_;
  test::CurrentDirGuard cwd_;
};

struct EditCase {
  const char* name;
  std::string before;
  std::function<bool(TConfig&)> edit;  // queues the changes; its result is checked
  bool queued;
  std::string after;  // the file after Save
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

const std::string k600(600, 'x');

const EditCase kEditCases[] = {
    {"IndentedLowerCaseKeywordWithComment",
     "; Address 1:1/1\r\n   address\t2:2/2   ; old one\r\nAddress 3:3/3\r\n",
     [](TConfig& c) { return c.SetValue("Address", "2:5020/1"); }, true,
     "; Address 1:1/1\r\naddress   2:5020/1\r\nAddress 3:3/3\r\n"},
    {"CommentedKeywordsDoNotMatch", "   ;Address 1\r\n\t; Address 2\r\n;\r\nAddress 3\r\n",
     [](TConfig& c) { return c.SetValue("Address", "x"); }, true,
     "   ;Address 1\r\n\t; Address 2\r\n;\r\nAddress   x\r\n"},
    {"AddressMacroIsNotAddress", "AddressMacro af,AreaFix\r\nAddress 1\r\n",
     [](TConfig& c) { return c.SetValue("Address", "x"); }, true,
     "AddressMacro af,AreaFix\r\nAddress   x\r\n"},
    {"AddressIsNotAddressMacro", "Address 1\r\n", [](TConfig& c) { return c.SetValue("AddressMacro", "x"); },
     false, "Address 1\r\n"},
    {"PunctuationBelongsToTheKeyword", "Key=1\r\nKey 2\r\n",
     [](TConfig& c) { return c.SetValue("Key", "3"); }, true, "Key=1\r\nKey   3\r\n"},
    // Bytes from 128 up separate words: the Cyrillic word before the keyword is skipped.
    {"CyrillicBytesSeparateWords", "\x8A\xAB\xEE\xE7 Key 1\r\n",
     [](TConfig& c) { return c.SetValue("key", "2"); }, true, "Key   2\r\n"},
    {"InsertModePutsTheLineBeforeTheFirstMatch", "A 1\r\nKey x\r\nKey y\r\n",
     [](TConfig& c) {
       c.InsertMode = true;
       return c.SetValue("Key", "new");
     },
     true, "A 1\r\nKey   new\r\nKey x\r\nKey y\r\n"},
    {"InsertModeAtTheFirstLineAndAfterTheLast", "a\r\nb\r\n",
     [](TConfig& c) {
       c.InsertMode = true;
       return c.AddLine(1, "first") && c.AddLine(kEnd, "last");
     },
     true, "first\r\na\r\nb\r\nlast\r\n"},
    {"AppendAfterALastLineWithLineEnd", "a\r\nb\r\n", [](TConfig& c) { return c.AddLine(kEnd, "c"); }, true,
     "a\r\nb\r\nc\r\n"},
    // A line end is supplied so that the new line does not run on from the old last line.
    {"AppendAfterALastLineWithoutLineEnd", "a\r\nb", [](TConfig& c) { return c.AddLine(kEnd, "c"); }, true,
     "a\r\nb\r\nc\r\n"},
    {"AppendToAnEmptyFile", "", [](TConfig& c) { return c.AddLine(kEnd, "c"); }, true, "c\r\n"},
    {"LastLineWithoutLineEndIsKept", "a\r\nb", [](TConfig& c) { return c.AddLine(1, "x"); }, true, "x\r\nb"},
    // A 600-byte line is read as 511 bytes and then 89: it counts as two lines, and is
    // written back unchanged as one.
    {"LongLineCountsAsTwoWhenSearching", k600 + "\r\nKey 1\r\n",
     [](TConfig& c) { return c.SetValue("Key", "2"); }, true, k600 + "\r\nKey   2\r\n"},
    {"LongLineTailIsLineTwo", k600 + "\r\nz\r\n", [](TConfig& c) { return c.AddLine(2, "y"); }, true,
     std::string(511, 'x') + "y\r\nz\r\n"},
    // A Ctrl-Z ends the text the editor sees; the bytes from it on stay at the end as they were.
    {"CtrlZEndsTheData", "a\r\nb\r\n\x1A\x1A junk", [](TConfig& c) { return c.AddLine(kEnd, "c"); }, true,
     "a\r\nb\r\nc\r\n\x1A\x1A junk"},
    {"KeywordAfterCtrlZIsNotFound", "a\r\n\x1AKey 1\r\n", [](TConfig& c) { return c.SetValue("Key", "2"); },
     false, "a\r\n\x1AKey 1\r\n"},
    {"CtrlZInTheMiddleOfALine", "Key 1\r\nb\x1A\nKey\r 2\n\x1A",
     [](TConfig& c) { return c.SetValue("Key", "x"); }, true, "Key   x\r\nb\x1A\nKey\r 2\n\x1A"},
    {"AppendBeforeTheCtrlZ", "a\r\nb\x1Ajunk", [](TConfig& c) { return c.AddLine(kEnd, "c"); }, true,
     "a\r\nb\r\nc\r\n\x1Ajunk"},
    {"DosEndOfFileMarkerStaysLast", "a\r\n\x1A", [](TConfig& c) { return c.AddLine(1, "x"); }, true,
     "x\r\n\x1A"},
    // Queued text is converted to CP866; old lines are copied byte for byte.
    {"QueuedTextReachesTheFileInCp866", "\x8C\xAE\xE1\xAA\xA2\xA0\r\nPlace Kirov\r\n",
     [](TConfig& c) { return c.SetValue("Place", host::A("Москва")); }, true,
     "\x8C\xAE\xE1\xAA\xA2\xA0\r\nPlace   \x8C\xAE\xE1\xAA\xA2\xA0\r\n"},
    {"EveryLineEndBecomesCrLf", "a\nb\rc\n", [](TConfig&) { return true; }, true, "a\r\nb\rc\r\n"},
    {"PercentAndDirectivesAreLiteral", "Origin x\r\n",
     [](TConfig& c) { return c.SetValue("Origin", "100% %s %d %%"); }, true, "Origin   100% %s %d %%\r\n"},
    {"EmptyValue", "K v\r\n", [](TConfig& c) { return c.SetValue("K", ""); }, true, "K   \r\n"},
    {"ValueWithItsOwnLineFeed", "K v\r\n", [](TConfig& c) { return c.SetValue("K", "w\n"); }, true,
     "K   w\r\n"},
    {"TextOfTwoLines", "a\r\n", [](TConfig& c) { return c.AddLine(kEnd, "b\n    c"); }, true,
     "a\r\nb\r\n    c\r\n"},
    {"ChangesApplyInLineOrder", "1\r\n2\r\n3\r\n",
     [](TConfig& c) { return c.AddLine(3, "C") && c.AddLine(1, "A"); }, true, "A\r\n2\r\nC\r\n"},
    // The search reads the file on disk, not the queue.
    {"SearchDoesNotSeeQueuedChanges", "a\r\nKey old\r\n",
     [](TConfig& c) { return c.AddLine(1, "Key new") && c.SetValue("Key", "x"); }, true,
     "Key new\r\nKey   x\r\n"},
    {"LongestTextIsAccepted", "a\r\n", [](TConfig& c) { return c.AddLine(1, std::string(510, 'v')); }, true,
     std::string(510, 'v') + "\r\n"},
    {"LongestValueIsAccepted", "K a\r\n", [](TConfig& c) { return c.SetValue("K", std::string(506, 'v')); },
     true, "K   " + std::string(506, 'v') + "\r\n"},
    // Longer texts are refused, never cut.
    {"TooLongTextIsRefused", "a\r\n", [](TConfig& c) { return c.AddLine(1, std::string(511, 'v')); }, false,
     "a\r\n"},
    {"TooLongValueIsRefused", "K a\r\n", [](TConfig& c) { return c.SetValue("K", std::string(507, 'v')); },
     false, "K a\r\n"},
    {"SecondChangeForOneLineAndLineZeroAreRefused", "a\r\nb\r\n",
     [](TConfig& c) {
       return c.AddLine(1, "x") && !c.AddLine(1, "y") && !c.AddLine(0, "z") && c.Count() == 1;
     },
     true, "x\r\nb\r\n"},
};

class EditCaseTest : public TConfigTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditCaseTest, SaveWritesTheExpectedFile) {
  const EditCase& c = GetParam();
  WriteFile(Path(), c.before);
  TConfig cfg(Path());
  EXPECT_EQ(c.edit(cfg), c.queued);
  EXPECT_TRUE(cfg.Save());
  EXPECT_EQ(ReadFile(Path()), c.after);
  EXPECT_EQ(cfg.Count(), 0);
  EXPECT_FALSE(TempCopyLeft());
}

INSTANTIATE_TEST_SUITE_P(TConfig, EditCaseTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TConfigTest, MissingFileIsNeitherSearchedNorCreated) {
  TConfig cfg(Path("MISSING.CFG"));
  EXPECT_FALSE(cfg.SetValue("Key", "x"));
  EXPECT_TRUE(cfg.AddLine(1, "x"));
  EXPECT_FALSE(cfg.Save());
  EXPECT_FALSE(fs::exists(Path("MISSING.CFG")));
  EXPECT_FALSE(TempCopyLeft());
}

TEST_F(TConfigTest, SetFileNameResetsInsertModeAndDropsTheQueue) {
  WriteFile(Path("A.CFG"), "Key 1\r\n");
  WriteFile(Path("B.CFG"), "Key 2\r\n");
  TConfig cfg(Path("A.CFG"));
  cfg.InsertMode = true;
  ASSERT_TRUE(cfg.SetValue("Key", "a"));
  ASSERT_TRUE(cfg.Save());
  EXPECT_TRUE(cfg.InsertMode);  // survives Save
  ASSERT_TRUE(cfg.AddLine(1, "dropped"));
  cfg.SetFileName(Path("B.CFG"));
  EXPECT_FALSE(cfg.InsertMode);
  EXPECT_EQ(cfg.Count(), 0);
  ASSERT_TRUE(cfg.SetValue("Key", "b"));
  ASSERT_TRUE(cfg.Save());
  EXPECT_EQ(ReadFile(Path("A.CFG")), "Key   a\r\nKey 1\r\n");
  EXPECT_EQ(ReadFile(Path("B.CFG")), "Key   b\r\n");
}

TEST_F(TConfigTest, LineWrittenReportsEachChange) {
  struct Recorder : TConfig {
    using TConfig::TConfig;
    std::vector<std::tuple<std::string, int, int, std::string>> calls;
    void LineWritten(const std::string& file, std::uint16_t index, std::int32_t count,
                     const std::string& source) override {
      calls.emplace_back(file, index, count, source);
    }
  };
  WriteFile(Path(), "a\r\nb\r\nc\r\n");
  Recorder cfg(Path());
  ASSERT_TRUE(cfg.AddLine(kEnd, "D"));
  ASSERT_TRUE(cfg.AddLine(2, "B"));
  ASSERT_TRUE(cfg.Save());
  ASSERT_EQ(cfg.calls.size(), 2u);
  EXPECT_EQ(cfg.calls[0], std::make_tuple(Path(), 1, 2, std::string("b\n")));
  EXPECT_EQ(cfg.calls[1], std::make_tuple(Path(), 2, 2, std::string()));
}

TEST(FormatText, ExpandsOnlyThePatternsDirectives) {
  EXPECT_EQ(FormatText("af,AreaFix, %s,%c%s%c,K/S", {"2:5020/1", '"', "pw", '"'}),
            "af,AreaFix, 2:5020/1,\"pw\",K/S");
  EXPECT_EQ(FormatText("GroupName B /%d", {1234}), "GroupName B /1234");
  EXPECT_EQ(FormatText("%s", {"100% %s%d"}), "100% %s%d");  // arguments are never patterns
  EXPECT_EQ(FormatText("100%% %q 5%", {}), "100% %q 5%");
  EXPECT_EQ(FormatText("%s and %s", {"one"}), "one and ");
}

// --- Failed saves: the file keeps its content and the queue stays -----------------------

class FailedSaveTest : public TConfigTest {
 protected:
  const std::string content_ = "Key 1\r\nValue 2\r\n";
  void SetUp() override {
    TConfigTest::SetUp();
    WriteFile(Path(), content_);
  }
  // After the failure cause is gone the same queue saves.
  void ExpectQueueKept(TConfig& cfg) {
    EXPECT_EQ(cfg.Count(), 1);
    EXPECT_TRUE(cfg.Save());
    EXPECT_EQ(ReadFile(Path()), "Key   new\r\nValue 2\r\n");
  }
};

TEST_F(FailedSaveTest, DirectoryInPlaceOfTheFileIsLeftAlone) {
  fs::create_directory(Path("DIR.CFG"));
  TConfig cfg(Path("DIR.CFG"));
  EXPECT_FALSE(cfg.SetValue("Key", "x"));
  ASSERT_TRUE(cfg.AddLine(1, "x"));
  EXPECT_FALSE(cfg.Save());
  EXPECT_TRUE(fs::is_directory(Path("DIR.CFG")));
  EXPECT_TRUE(fs::is_empty(Path("DIR.CFG")));
}

// The temporary copy is always a file of its own: a folder, a link or an earlier copy of
// its name is left alone and another name is taken.
TEST_F(TConfigTest, TemporaryNamesThatAreTakenAreLeftAlone) {
  const fs::path dir = dir_.Path();
  const std::string temp = TConfig::kTempName;
  fs::create_directories(dir / temp / "inside");
  fs::create_symlink(dir / "victim", dir / (temp + ".1"));
  WriteFile(dir / "victim", "keep");
  WriteFile(dir / (temp + ".2"), "left by an earlier run");
  fs::create_symlink(dir / "nowhere", dir / (temp + ".3"));
  WriteFile(Path(), "Key 1\r\n");
  TConfig cfg(Path());
  ASSERT_TRUE(cfg.SetValue("Key", "new"));
  EXPECT_TRUE(cfg.Save());
  EXPECT_EQ(ReadFile(Path()), "Key   new\r\n");
  EXPECT_TRUE(fs::is_directory(dir / temp / "inside"));
  EXPECT_EQ(fs::read_symlink(dir / (temp + ".1")), dir / "victim");
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  EXPECT_EQ(ReadFile(dir / (temp + ".2")), "left by an earlier run");
  EXPECT_TRUE(fs::is_symlink(dir / (temp + ".3")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (temp + ".4"))));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// The copy lies beside the edited file while Save writes it, open to the owner only, and the
// current directory gets nothing.
TEST_F(TConfigTest, TemporaryCopyLiesBesideTheEditedFile) {
  struct Watcher : TConfig {
    using TConfig::TConfig;
    std::string folder;
    std::vector<std::string> seen;
    mode_t mode = 0;
    void LineWritten(const std::string&, std::uint16_t, std::int32_t, const std::string&) override {
      for (const auto& e : fs::directory_iterator(folder)) seen.push_back(e.path().filename().string());
      struct stat st {};
      if (::stat((folder + "/" + kTempName).c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
  };
  const test::TempDir files;
  WriteFile(files / "A.CFG", "Key 1\r\n");
  ::chmod((files / "A.CFG").c_str(), 0644);
  Watcher cfg(files / "A.CFG");
  cfg.folder = files.Str();
  ASSERT_TRUE(cfg.SetValue("Key", "2"));
  ASSERT_TRUE(cfg.Save());
  std::sort(cfg.seen.begin(), cfg.seen.end());
  EXPECT_EQ(cfg.seen, (std::vector<std::string>{"A.CFG", TConfig::kTempName}));
  EXPECT_EQ(cfg.mode, 0600u);
  EXPECT_TRUE(fs::is_empty(dir_.Path())) << "the current directory";
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(files.Path())) after.push_back(e.path().filename().string());
  EXPECT_EQ(after, std::vector<std::string>{"A.CFG"});
  EXPECT_EQ(ReadFile(files / "A.CFG"), "Key   2\r\n");
}

// A saved file keeps its permission bits, whatever the umask; a file that receives a
// password is left to its owner alone.
TEST_F(TConfigTest, SavedFileKeepsItsModeOrBecomesOwnerOnly) {
  const struct {
    mode_t before;
    TConfig::Access access;
    mode_t after;
  } cases[] = {
      {0600, TConfig::Access::Keep, 0600},      {0640, TConfig::Access::Keep, 0640},
      {0644, TConfig::Access::Keep, 0644},      {0664, TConfig::Access::Keep, 0664},
      {0755, TConfig::Access::Keep, 0755},      {0444, TConfig::Access::Keep, 0444},
      {0644, TConfig::Access::OwnerOnly, 0600}, {0666, TConfig::Access::OwnerOnly, 0600},
      {0600, TConfig::Access::OwnerOnly, 0600}, {0444, TConfig::Access::OwnerOnly, 0400},
  };
  const mode_t oldMask = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + (c.access == TConfig::Access::OwnerOnly ? " owner only" : ""));
    WriteFile(Path(), "Key 1\r\n");
    ASSERT_EQ(::chmod(Path().c_str(), c.before), 0);
    TConfig cfg(std::string(), TConfig::Access::OwnerOnly);
    cfg.SetFileName(Path(), c.access);  // SetFileName decides, as it does for the next file
    EXPECT_EQ(cfg.FileAccess(), c.access);
    ASSERT_TRUE(cfg.SetValue("Key", "2"));
    EXPECT_TRUE(cfg.Save());
    EXPECT_EQ(ReadFile(Path()), "Key   2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    fs::remove(Path());
  }
  ::umask(oldMask);
  EXPECT_EQ(TConfig(Path()).FileAccess(), TConfig::Access::Keep);
}

TEST_F(FailedSaveTest, ImmutableFileKeepsItsContent) {
  TConfig cfg(Path());
  ASSERT_TRUE(cfg.SetValue("Key", "new"));
  {
    test::ImmutableGuard immutable(Path());
    if (!immutable.Ok()) GTEST_SKIP() << "the file system cannot make files immutable";
    EXPECT_FALSE(cfg.Save());
    EXPECT_EQ(ReadFile(Path()), content_);
    EXPECT_FALSE(TempCopyLeft());
  }
  ExpectQueueKept(cfg);
}

// A folder that cannot take the temporary copy: nothing changes.
TEST_F(FailedSaveTest, FolderThatCannotTakeTheCopy) {
  TConfig cfg(Path());
  ASSERT_TRUE(cfg.SetValue("Key", "new"));
  {
    const test::ReadOnlyFolder readOnly(dir_.Str());
    if (!readOnly.Ok()) GTEST_SKIP() << "no folder can be made read-only for this user here";
    EXPECT_FALSE(cfg.Save());
    EXPECT_EQ(ReadFile(Path()), content_);
  }
  EXPECT_FALSE(TempCopyLeft());
  ExpectQueueKept(cfg);
}

// A current directory that cannot be written does not matter.
TEST_F(FailedSaveTest, UnwritableCurrentDirectoryDoesNotMatter) {
  test::TempDir work;
  ASSERT_TRUE(host::SetCurrentDir(work.Str()));
  TConfig cfg(Path());
  ASSERT_TRUE(cfg.SetValue("Key", "new"));
  const test::ReadOnlyFolder readOnly(work.Str());
  if (!readOnly.Ok()) GTEST_SKIP() << "no folder can be made read-only for this user here";
  EXPECT_TRUE(cfg.Save());
  EXPECT_EQ(ReadFile(Path()), "Key   new\r\nValue 2\r\n");
}

// The copy cannot be created (no file descriptor left): the file is as it was.
TEST_F(FailedSaveTest, NewFileThatCannotBeCreatedIsRestored) {
  TConfig cfg(Path());
  ASSERT_TRUE(cfg.SetValue("Key", "new"));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for exactly one more open file: the old file opens for reading, the copy does not.
  const int probe = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(probe) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const bool saved_ok = cfg.Save();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadFile(Path()), content_);
  EXPECT_FALSE(TempCopyLeft());
  ExpectQueueKept(cfg);
}

// Writing the copy fails half-way (file size limit): the old file is as it was.
TEST_F(FailedSaveTest, FailedWriteIsRestored) {
  const std::string big = "Key 1\r\n" + std::string(20000, 'v') + "\r\nValue 2\r\n";
  WriteFile(Path(), big);
  TConfig cfg(Path());
  ASSERT_TRUE(cfg.SetValue("Key", "new"));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  tight.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const bool saved_ok = cfg.Save();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadFile(Path()), big);
  EXPECT_FALSE(TempCopyLeft());
  EXPECT_EQ(cfg.Count(), 1);
}

// The current directory on another file system than the file: the copy is not made there,
// and the file is replaced by a rename all the same.
TEST_F(TConfigTest, TemporaryCopyOnAnotherFileSystem) {
  struct stat shm {
  }, tmp{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.Str().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  const fs::path work = fs::path("/dev/shm") / ("pointsmith-cwd-" + std::to_string(::getpid()));
  fs::create_directory(work);
  ASSERT_TRUE(host::SetCurrentDir(work.string()));
  WriteFile(Path(), "Key 1\r\nrest\r\n");
  TConfig cfg(Path());
  ASSERT_TRUE(cfg.SetValue("Key", "2"));
  const bool ok = cfg.Save();
  const bool leftover = fs::exists(work / TConfig::kTempName);
  ASSERT_TRUE(host::SetCurrentDir(dir_.Str()));
  fs::remove_all(work);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(leftover);
  EXPECT_EQ(ReadFile(Path()), "Key   2\r\nrest\r\n");
}

}  // namespace
}  // namespace ps::config
