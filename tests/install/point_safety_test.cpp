// Installing over a point loses nothing, whatever the folder holds and whenever the run
// stops: links to folders inside the point, hostile packages, restores named through links,
// Ctrl-C and SIGTERM, a reader that went away, two runs at once, and what killed runs left.
// Every case runs the unattended program as a sysop would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "host/codepage.h"
#include "tests/archive/archive_support.h"
#include "tests/config/support.h"
#include "tests/install/support.h"
#include "tests/test_support.h"

namespace ps::test::worker {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class PointSafety : public ::testing::Test {
 protected:
  PointSafety() {
    fs::create_directories(tmp_ / "windows");
    fs::create_directories(tmp_ / "work");
    fs::create_directories(tmp_ / "tmp");
  }

  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = {{"WINDIR", tmp_ / "windows"},
                                              {"HOME", tmp_ / "home"},
                                              {"TMPDIR", tmp_ / "tmp"},
                                              {"COMSPEC", ""},
                                              {"POINTSMITH_PACKAGE_PASSWORD", ""}};
    for (const auto& [name, value] : env_) env[name] = value;
    return env;
  }

  std::vector<std::string> Args(const std::vector<std::string>& flags,
                                const std::string& addr = "2:5020/1234.56",
                                const std::string& archive = {}) const {
    std::vector<std::string> args = {"--set", "Main/InstallDir=" + point_, "--set", "Point/Addr=" + addr};
    if (!archive.empty()) args.insert(args.end(), {"--archive", archive});
    args.insert(args.end(), flags.begin(), flags.end());
    return args;
  }

  ProgramRun Run(const std::vector<std::string>& flags, const std::string& addr = "2:5020/1234.56",
                 const std::string& archive = {}) {
    return RunProgram(program_, Args(flags, addr, archive), Env(), tmp_ / "work");
  }

  std::unique_ptr<StartedProgram> Start(const std::vector<std::string>& flags,
                                        const std::string& addr = "2:5020/1234.56",
                                        bool closedOutput = false) {
    return StartProgram(program_, Args(flags, addr), Env(), tmp_ / "work", closedOutput);
  }

  // The nodelist batch file, run through COMSPEC, says that it runs and waits until
  // Release() (30 s at most), then says that it ended: a run held in the middle of its
  // configuration.
  void HoldNodelistStep() {
    const std::string script = tmp_ / "hold.sh";
    WriteFile(script, "#!/bin/sh\n: > '" + (tmp_ / "started") +
                          "'\n"
                          "i=0\n"
                          "while [ ! -e '" +
                          (tmp_ / "release") +
                          "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                          ": > '" +
                          (tmp_ / "ended") + "'\n");
    ::chmod(script.c_str(), 0755);
    env_["COMSPEC"] = script;
  }
  bool WaitUntilHeld() const {
    for (int i = 0; i < 600; ++i) {
      if (fs::exists(tmp_ / "started")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Release() const { WriteFile(tmp_ / "release", ""); }

  // An installed point whose T-MAIL.CTL the user then edited, and a backup of it made by a
  // second installation. Returns the backup folder.
  std::string PointWithABackup() {
    EXPECT_EQ(Run({}).status, 0);
    WriteFile(point_ + "/T-MAIL/T-MAIL.CTL", ReadFile(point_ + "/T-MAIL/T-MAIL.CTL") + "; my own line\r\n");
    const auto run = Run({});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> backups;
    for (const auto& e : fs::directory_iterator(point_ + "/.pointsmith-backup"))
      if (e.is_directory()) backups.push_back(e.path());
    EXPECT_EQ(backups.size(), 1u);
    return backups.empty() ? std::string() : backups[0];
  }

  static std::vector<std::string> Letters(const std::string& point) {
    std::vector<std::string> letters;
    if (!fs::exists(point + "/ECHO/MSG")) return letters;
    for (const auto& e : fs::directory_iterator(point + "/ECHO/MSG"))
      if (e.path().extension() == ".msg") letters.push_back(e.path().filename());
    return letters;
  }

  // Our temporary names anywhere below `root`.
  static std::vector<std::string> Temporaries(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string name = e.path().filename();
      if (name.rfind(".~ps-", 0) == 0 || name.rfind("EDITED.$$$", 0) == 0) found.push_back(e.path());
    }
    return found;
  }

  TempDir tmp_;
  std::string point_ = tmp_ / "point";
  std::string program_ = BinaryDir() + "/pointsmith-unattended";
  std::map<std::string, std::string> env_;
};

// A folder of the point that is a link to a folder elsewhere (the mailer's folder, the
// netmail folder, the backups' folder): an installation, a dry run and a restore each refuse
// the point before changing anything, naming the link; the point and the folder elsewhere
// keep every byte.
TEST_F(PointSafety, FolderLinksInsideThePointAreRefusedByEveryRun) {
  const std::string backup = PointWithABackup();
  ASSERT_FALSE(backup.empty());
  const std::string outside = tmp_ / "outside";
  fs::create_directories(outside);
  for (const std::string link : {"T-MAIL", "ECHO/MSG", ".pointsmith-backup"}) {
    SCOPED_TRACE(link);
    const std::string elsewhere = outside + "/" + fs::path(link).filename().string();
    fs::rename(point_ + "/" + link, elsewhere);
    fs::create_directory_symlink(elsewhere, point_ + "/" + link);
    const Tree pointBefore = ReadTree(point_), outsideBefore = ReadTree(outside);

    auto run = Run({"--letter-author", "--letter-boss"}, "2:5020/777.1");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("В папке установки " + point_ + "/" + link + " - ссылка на папку"));
    run = Run({"--dry-run"}, "2:5020/777.1");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(point_ + "/" + link + ": a link to a folder elsewhere"));
    EXPECT_THAT(run.out, Not(HasSubstr("nothing was changed")));
    if (link != ".pointsmith-backup") {
      run = RunProgram(program_, {"--restore", backup}, Env());
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_THAT(run.err, HasSubstr(point_ + "/" + link + ": a link to a folder elsewhere"));
    }
    EXPECT_EQ(ReadTree(point_), pointBefore);
    EXPECT_EQ(ReadTree(outside), outsideBefore);
    EXPECT_TRUE(fs::is_empty(tmp_ / "tmp"));

    fs::remove(point_ + "/" + link);
    fs::rename(elsewhere, point_ + "/" + link);
  }
  // Back in place, the point installs again.
  EXPECT_EQ(Run({}).status, 0);
}

// A package that plants a "backup" (in any letter case) cannot put it into the point: the
// entry is refused as one that cannot be created, and no backup of the package's making is
// there to restore.
TEST_F(PointSafety, PackageEntriesBelowTheBackupsFolderAreRefused) {
  for (const std::string name : {".pointsmith-backup", ".POINTSMITH-Backup"}) {
    SCOPED_TRACE(name);
    TempDir src;
    fs::copy(PackageDir(), src.Path(), fs::copy_options::recursive);
    const std::string planted = src / (name + "/2020-01-01_00-00-00/T-MAIL");
    fs::create_directories(planted);
    WriteFile(planted + "/PASSWORD.LST", "Password=evil\r\n");
    const std::string archive = src / "DATA.KIT";
    ASSERT_TRUE(Pack(src.Str(), archive));
    fs::remove_all(point_);

    const auto run = Run({}, "2:5020/1234.56", archive);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Ошибка создания файла"));
    // The refused entry ends the unpacking; nothing of it is anywhere in the point.
    if (fs::exists(point_)) {
      for (const auto& e : fs::recursive_directory_iterator(point_))
        EXPECT_THAT(ReadFile(e.path()), Not(HasSubstr("evil"))) << e.path();
    }
  }
}

// --restore of a backup named through a link ("S/lnk/../.pointsmith-backup/DATE", with
// S/lnk leading into the point) puts the files back into the point the backup lies in, not
// into the folder the text names.
TEST_F(PointSafety, RestoreFindsThePointFromTheOpenedBackup) {
  const std::string backup = PointWithABackup();
  ASSERT_FALSE(backup.empty());
  const std::string edited = ReadFile(backup + "/T-MAIL/T-MAIL.CTL");
  const std::string s = tmp_ / "s";
  fs::create_directories(s);
  fs::create_directory_symlink(point_ + "/T-MAIL", s + "/lnk");
  const std::string named = s + "/lnk/../.pointsmith-backup/" + fs::path(backup).filename().string();

  const auto run = RunProgram(program_, {"--restore", named}, Env());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(" into " + point_ + "\n"));
  EXPECT_EQ(ReadFile(point_ + "/T-MAIL/T-MAIL.CTL"), edited);
  EXPECT_EQ(ReadTree(s).size(), 1u) << "only the link";
}

// Ctrl-C or SIGTERM during the configuration: the step being run ends (the batch file it
// runs is ended), no further step
// runs (no letter, no settings file), the summary and the kept files are reported, the exit
// status is the shell's for that signal, and none of our temporary files stays behind. The
// backup restores the point as it was.
TEST_F(PointSafety, InterruptedInstallationStopsBeforeTheNextStepAndSaysWhatItDid) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove_all(point_);
    fs::remove(tmp_ / "started");
    fs::remove(tmp_ / "release");
    fs::remove(tmp_ / "ended");
    env_.erase("COMSPEC");
    ASSERT_EQ(Run({}).status, 0);
    const std::string ctl = point_ + "/T-MAIL/T-MAIL.CTL";
    const std::string edited = ReadFile(ctl) + "; my own line\r\n";
    WriteFile(ctl, edited);
    const auto lettersBefore = Letters(point_);

    HoldNodelistStep();
    auto program = Start({"--letter-author", "--letter-boss", "--save-settings"}, "2:5020/777.1");
    ASSERT_TRUE(WaitUntilHeld());
    program->Signal(signal);
    const auto run = program->Wait();
    EXPECT_FALSE(fs::exists(tmp_ / "ended")) << "the batch file still running was ended";
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 128 + signal) << run.err;
    EXPECT_THAT(run.err, HasSubstr(signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM"));
    EXPECT_THAT(run.err, HasSubstr("the files it changed are kept in " + point_ + "/.pointsmith-backup/"));
    EXPECT_THAT(run.out, ::testing::ContainsRegex("kept [0-9]+ files in .*T-MAIL/T-MAIL.CTL"));
    EXPECT_THAT(ReadFile(ctl), HasSubstr("2:5020/777.1@fidonet")) << "the steps before it ran";
    EXPECT_EQ(Letters(point_), lettersBefore) << "the letters step did not run";
    EXPECT_TRUE(fs::is_empty(tmp_ / "windows")) << "no settings file";
    EXPECT_THAT(Temporaries(point_), ::testing::IsEmpty());

    std::string backup;
    for (const auto& e : fs::directory_iterator(point_ + "/.pointsmith-backup"))
      if (e.is_directory()) backup = e.path();
    EXPECT_EQ(RunProgram(program_, {"--restore", backup}, Env()).status, 0);
    EXPECT_EQ(ReadFile(ctl), edited);
  }
}

// The process named `name` whose parent is `parent`; 0 when there is none.
int ChildNamed(int parent, const std::string& name) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string stat = ReadFile(e.path() / "stat");  // "PID (NAME) STATE PPID ..."
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find('(') == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) == name)
      return std::atoi(e.path().filename().c_str());
  }
  return 0;
}

// An installation killed outright (SIGKILL) while DOSBox runs the nodelist batch file takes
// DOSBox with it: no DOS program runs on in the point beside the next run.
TEST_F(PointSafety, AKilledInstallationLeavesNoDosBoxRunning) {
  const std::string src = tmp_ / "package";
  fs::copy(PackageDir(), src, fs::copy_options::recursive);
  WriteFile(src + "/T-MAIL/COMPILE.BAT", "@echo off\r\n:loop\r\ngoto loop\r\n");
  const std::string archive = tmp_ / "DATA.KIT";
  ASSERT_TRUE(Pack(src, archive));
  env_.erase("COMSPEC");
  auto program = StartProgram(program_, Args({}, "2:5020/1234.56", archive), Env(), tmp_ / "work");
  int dosbox = 0;
  for (int i = 0; i < 3000 && dosbox == 0; ++i) {
    dosbox = ChildNamed(program->Pid(), "dosbox");
    if (dosbox == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(dosbox, 0) << "DOSBox started";
  program->Signal(SIGKILL);
  EXPECT_EQ(program->Wait().signal, SIGKILL);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(dosbox)) ||
           ReadFile("/proc/" + std::to_string(dosbox) + "/stat").find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "DOSBox " << dosbox << " still runs";
  if (!gone) ::kill(dosbox, SIGKILL);
}

// A reader that goes away (stdout piped into "head -1") does not stop the installation:
// every step runs, the letters are written.
TEST_F(PointSafety, ClosedOutputDoesNotStopTheInstallation) {
  auto program = Start({"--letter-author"}, "2:5020/1234.56", true);
  const auto run = program->Wait();
  EXPECT_EQ(run.signal, 0);
  // The installation goes to its end; the summary it could not show makes the status 1.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(ReadFile(point_ + "/T-MAIL/T-MAIL.CTL"), HasSubstr("2:5020/1234.56@fidonet"));
  EXPECT_EQ(Letters(point_).size(), 2u);
}

// Ctrl-C during a dry run: the trial installation stops, its temporary copy goes, the point
// is as it was.
TEST_F(PointSafety, InterruptedDryRunLeavesNothingBehind) {
  ASSERT_EQ(Run({}).status, 0);
  const Tree before = ReadTree(point_);
  HoldNodelistStep();
  auto program = Start({"--dry-run"}, "2:5020/777.1");
  ASSERT_TRUE(WaitUntilHeld());
  program->Signal(SIGINT);
  Release();
  const auto run = program->Wait();
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_THAT(run.err, HasSubstr("--dry-run stopped by SIGINT"));
  EXPECT_TRUE(fs::is_empty(tmp_ / "tmp"));
  EXPECT_EQ(ReadTree(point_), before);
}

// Two runs into one point at once never both go ahead: while an installation works in the
// point, a second installation, a dry run and a restore each stop at once with a message
// and change nothing; the first one's answers are what the point holds.
TEST_F(PointSafety, ASecondRunWhileOneWorksInThePointIsRefused) {
  const std::string backup = PointWithABackup();
  ASSERT_FALSE(backup.empty());
  HoldNodelistStep();
  auto first = Start({}, "2:5020/1111.1");
  ASSERT_TRUE(WaitUntilHeld());
  const Tree held = ReadTree(point_);

  auto run = Run({"--letter-author"}, "2:5020/2222.2");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr(point_ + ": в этой папке сейчас работает другая копия программы"));
  run = Run({"--dry-run"}, "2:5020/2222.2");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("another run of Pointsmith"));
  run = RunProgram(program_, {"--restore", backup}, Env());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("another run of Pointsmith"));
  EXPECT_EQ(ReadTree(point_), held);

  Release();
  run = first->Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string ctl = ReadFile(point_ + "/T-MAIL/T-MAIL.CTL");
  EXPECT_THAT(ctl, HasSubstr("2:5020/1111.1@fidonet"));
  EXPECT_THAT(ctl, Not(HasSubstr("2222")));
}

// What killed runs left (our temporary names only, regular files only) is removed by the
// next installation and restore; a dry run neither shows it nor removes it. Files of the
// user's that merely look alike stay.
TEST_F(PointSafety, LeftoversOfKilledRunsAreRemovedByTheNextRun) {
  const std::string backup = PointWithABackup();
  ASSERT_FALSE(backup.empty());
  const std::vector<std::string> leftovers = {".~ps-unpack-123",        "T-MAIL/.~ps-unpack-9",
                                              "T-MAIL/.~ps-restore-77", "GOLDED/EDITED.$$$",
                                              "GOLDED/EDITED.$$$.1",    ".pointsmith-backup/.~ps-backup-5",
                                              "ECHO/EDITED.$$$.12",     ".~ps-new-DOSBOX.CONF"};
  const std::vector<std::string> users = {"GOLDED/EDITED.$$$.txt", "MY.$$$", "T-MAIL/ps-unpack-1"};
  const auto plant = [&] {
    for (const auto& rel : leftovers) WriteFile(point_ + "/" + rel, "half");
  };
  plant();
  for (const auto& rel : users) WriteFile(point_ + "/" + rel, "mine");
  fs::create_directory(point_ + "/.~ps-unpack-dir");

  // A dry run killed earlier left its copy in the temporary folder; one of a process still
  // running (this one) is left alone.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string abandoned = tmp_ / ("tmp/pointsmith-dry-run-" + std::to_string(gone) + "-Ab12Cd");
  const std::string alive = tmp_ / ("tmp/pointsmith-dry-run-" + std::to_string(::getpid()) + "-Ef34Gh");
  fs::create_directories(abandoned + "/point/T-MAIL");
  WriteFile(abandoned + "/point/T-MAIL/T-MAIL.CTL", "copy");
  ::chmod((abandoned + "/point/T-MAIL").c_str(), 0500);
  fs::create_directories(alive);

  auto run = Run({"--dry-run"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(alive));
  fs::remove(alive);
  EXPECT_THAT(run.out, Not(HasSubstr("~ps")));
  EXPECT_THAT(run.out, Not(HasSubstr("EDITED")));
  for (const auto& rel : leftovers) EXPECT_TRUE(fs::exists(point_ + "/" + rel)) << rel;

  run = Run({});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto& rel : leftovers) EXPECT_FALSE(fs::exists(point_ + "/" + rel)) << rel;
  for (const auto& rel : users) EXPECT_EQ(ReadFile(point_ + "/" + rel), "mine") << rel;
  EXPECT_TRUE(fs::is_directory(point_ + "/.~ps-unpack-dir"));

  plant();
  run = RunProgram(program_, {"--restore", backup}, Env());
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto& rel : leftovers) EXPECT_FALSE(fs::exists(point_ + "/" + rel)) << rel;
}

// A file whose content changed in the backup since it was kept (here: cut short) does not
// go back: --restore names it and why, puts the others back, and exits with 1.
TEST_F(PointSafety, RestoreRefusesAKeptFileThatIsNotWhatTheBackupRecorded) {
  const std::string backup = PointWithABackup();
  ASSERT_FALSE(backup.empty());
  const std::string installed = ReadFile(point_ + "/T-MAIL/T-MAIL.CTL");
  const std::string kept = backup + "/T-MAIL/T-MAIL.CTL";
  // A copy of its own, so that cutting it does not cut the point's file too.
  const std::string bytes = ReadFile(kept);
  fs::remove(kept);
  WriteFile(kept, bytes.substr(0, bytes.size() / 2));

  const auto run = RunProgram(program_, {"--restore", backup}, Env());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("T-MAIL/T-MAIL.CTL could not be put back: it has " +
                                 std::to_string(bytes.size() / 2) + " bytes, the backup recorded " +
                                 std::to_string(bytes.size())));
  EXPECT_EQ(ReadFile(point_ + "/T-MAIL/T-MAIL.CTL"), installed);
  EXPECT_THAT(Temporaries(point_), ::testing::IsEmpty());
}

// kill -9 at random moments of an installation that keeps a big file with a second name
// (kept by a copy): whatever backup is left, --restore either puts back exactly the bytes
// the point held before, or refuses; and the next installation leaves no temporary file.
TEST_F(PointSafety, KilledInstallationsNeverLeaveABackupThatRestoresWrongBytes) {
  ASSERT_EQ(Run({}).status, 0);
  const std::string cfg = point_ + "/GOLDED/GOLDED.CFG";
  std::string big = ReadFile(cfg);
  while (big.size() < (8u << 20)) big += "; padding line of a big configuration file, kept by a copy\r\n";
  WriteFile(cfg, big);
  const std::string original = ReadFile(cfg);

  std::mt19937 random(20261213);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    fs::remove(point_ + "/GOLDED.LNK");
    fs::create_hard_link(cfg, point_ + "/GOLDED.LNK");
    auto program = Start({}, "2:5020/1234.56");
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
    program->Signal(SIGKILL);
    program->Wait();
    if (!fs::exists(point_ + "/.pointsmith-backup")) continue;
    for (const auto& e : fs::directory_iterator(point_ + "/.pointsmith-backup")) {
      if (!e.is_directory()) continue;
      const auto run = RunProgram(program_, {"--restore", e.path().string()}, Env());
      if (run.status == 0 && fs::exists(e.path() / "GOLDED/GOLDED.CFG")) {
        EXPECT_EQ(ReadFile(cfg), original) << run.out;
      }
    }
    fs::remove_all(point_ + "/.pointsmith-backup");
    fs::remove(cfg);
    WriteFile(cfg, original);  // as before the next round, whatever was restored
  }
  ASSERT_EQ(Run({}).status, 0);
  EXPECT_THAT(Temporaries(point_), ::testing::IsEmpty());
}

// A folder that holds exactly the package's files: the configuration edits some of them,
// and each is kept before, so that --restore brings back the folder as it was.
TEST_F(PointSafety, FilesEqualToThePackagesAreKeptBeforeTheStepsEditThem) {
  fs::copy(PackageDir(), point_, fs::copy_options::recursive);
  auto run = Run({});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(point_ + "/.pointsmith-backup"));
  EXPECT_THAT(run.out, HasSubstr("T-MAIL/T-MAIL.CTL"));
  std::string backup;
  for (const auto& e : fs::directory_iterator(point_ + "/.pointsmith-backup"))
    if (e.is_directory()) backup = e.path();
  run = RunProgram(program_, {"--restore", backup}, Env());
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto& rel : FilesBelow(PackageDir()))
    EXPECT_EQ(ReadFile(point_ + "/" + rel), ReadFile(PackageDir() + "/" + rel)) << rel;
}

// An empty installation folder is refused before anything is written (the package would
// land in the current folder, the steps aim at the root of the file system); the answer
// gets a warning hint first.
TEST_F(PointSafety, AnEmptyInstallationFolderIsRefusedBeforeAnythingIsWritten) {
  const auto run = RunProgram(program_, {"--set", "Main/InstallDir="}, Env(), tmp_ / "work");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("hint Main/InstallDir: warning: Папка установки не указана"));
  EXPECT_THAT(run.err, HasSubstr("\"Папка установки не указана. Установка не начата.\""));
  EXPECT_THAT(run.err, Not(HasSubstr("step ")));
  EXPECT_TRUE(fs::is_empty(tmp_ / "work"));
  EXPECT_FALSE(fs::exists("/T-MAIL/T-MAIL.CTL"));
}

// The package's author file is read only when this package put it there, as a regular file
// of a few kilobytes, and only an address whose numbers fit their fields names the author.
// Otherwise the letters go to the built-in placeholder (9999:1/1), and nothing hangs on a
// FIFO of that name.
TEST_F(PointSafety, TheAuthorFileIsTheOneThisPackageInstalledAndIsBounded) {
  const std::string good = "[Author]\r\nName=Real Author\r\nAddr=2:5020/999\r\n";
  const struct {
    const char* what;
    std::string packaged;  // the package's AUTHOR.INI; empty: none
    std::string left;      // what the point holds under that name before: "" none, "fifo"
    bool named;            // the letters go to 2:5020/999
  } cases[] = {
      {"the package's own", good, "", true},
      {"an address part above 65535", "[Author]\r\nName=Real Author\r\nAddr=65537:1/1\r\n", "", false},
      {"larger than an author file is", good + std::string(8192, ';') + "\r\n", "", false},
      {"left by an earlier package", "", good, false},
      {"a FIFO left in the point", "", "fifo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir src;
    fs::copy(PackageDir(), src.Path(), fs::copy_options::recursive);
    if (!c.packaged.empty()) WriteFile(src / "AUTHOR.INI", c.packaged);
    const std::string archive = src / "DATA.KIT";
    ASSERT_TRUE(Pack(src.Str(), archive));
    fs::remove_all(point_);
    fs::create_directories(point_);
    if (c.left == "fifo") {
      ASSERT_EQ(::mkfifo((point_ + "/AUTHOR.INI").c_str(), 0600), 0);
    } else if (!c.left.empty()) {
      WriteFile(point_ + "/AUTHOR.INI", c.left);
    }
    const auto run = Run({"--letter-author"}, "2:5020/1234.56", archive);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string thanks = ReadFile(point_ + "/ECHO/MSG/1.msg");
    EXPECT_EQ(thanks.find("2:5020/999@fidonet") != std::string::npos, c.named);
    EXPECT_EQ(thanks.find("9999:1/1@fidonet") != std::string::npos, !c.named);
  }
}

}  // namespace
}  // namespace ps::test::worker
