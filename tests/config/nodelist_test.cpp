// The nodelist step and the process module: the package's batch file runs in the mailer's
// folder through the command interpreter, and the program's own folder is current after.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/configurators.h"
#include "host/paths.h"
#include "host/process.h"
#include "tests/config/support.h"

namespace ps::config {
namespace {

namespace fs = std::filesystem;
using test::Station;

std::string Canonical(const std::string& path) { return fs::weakly_canonical(path).string(); }

// COMSPEC names a recorder that writes its folder and arguments to a file and fails.
class NodelistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = tools_ / "recorder.sh";
    record_ = tools_ / "record.txt";
    test::WriteFile(recorder_, "#!/bin/sh\nprintf '%s\\n' \"$(pwd)\" \"$@\" > '" + record_ + "'\nexit 3\n");
    ::chmod(recorder_.c_str(), 0755);
  }
  std::string Record() const { return test::ReadFile(record_); }

  test::TempDir tools_;
  std::string recorder_, record_;
};

TEST_F(NodelistTest, RunsTheBatchFileThroughComspecInTheMailersFolder) {
  Station s;
  test::ScopedEnv comspec("COMSPEC", recorder_);
  EXPECT_TRUE(CompileNodelist(s.Worker()));  // the interpreter's exit status 3 is not examined
  const std::string mailer = Canonical(s.File("T-MAIL"));
  EXPECT_EQ(Record(), mailer + "\n/c\nCOMPILE.BAT\n");
  EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(host::ProgramDir()));
}

TEST_F(NodelistTest, WithoutComspecTheShellRunsTheBatchFile) {
  Station s;
  test::ScopedEnv comspec("COMSPEC", std::nullopt);
  const std::string marker = tools_ / "ran.txt";
  test::WriteFile(s.File("T-MAIL/COMPILE.BAT"), ":; pwd > '" + marker + "'; exit 7 #\r\n@echo off\r\n");
  EXPECT_TRUE(CompileNodelist(s.Worker()));
  EXPECT_EQ(test::ReadFile(marker), Canonical(s.File("T-MAIL")) + "\n");
  EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(host::ProgramDir()));
}

TEST_F(NodelistTest, MissingMailerFolderStartsNothing) {
  Station s;
  test::ScopedEnv comspec("COMSPEC", recorder_);
  fs::remove_all(s.File("T-MAIL"));
  EXPECT_FALSE(CompileNodelist(s.Worker()));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(s.WorkDir()));
}

TEST_F(NodelistTest, MissingBatchFileStartsNothingAndStaysInTheMailersFolder) {
  Station s;
  test::ScopedEnv comspec("COMSPEC", recorder_);
  fs::remove(s.File("T-MAIL/COMPILE.BAT"));
  EXPECT_FALSE(CompileNodelist(s.Worker()));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(s.File("T-MAIL")));
}

TEST_F(NodelistTest, FolderNamedLikeTheBatchFileStartsNothing) {
  Station s;
  test::ScopedEnv comspec("COMSPEC", recorder_);
  fs::remove(s.File("T-MAIL/COMPILE.BAT"));
  fs::create_directory(s.File("T-MAIL/COMPILE.BAT"));
  EXPECT_FALSE(CompileNodelist(s.Worker()));
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(NodelistTest, InterpreterThatCannotBeStarted) {
  Station s;
  test::ScopedEnv comspec("COMSPEC", tools_ / "no-such-interpreter");
  EXPECT_FALSE(CompileNodelist(s.Worker()));
  EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(s.File("T-MAIL")));
}

// The package's batch file is a DOS batch file that a Unix shell runs as well.
TEST(PackageBatchFile, RunsUnderTheShell) {
  test::CurrentDirGuard cwd;
  test::ScopedEnv comspec("COMSPEC", std::nullopt);
  ASSERT_TRUE(host::SetCurrentDir(test::PackageDir() + "/T-MAIL"));
  EXPECT_EQ(host::RunBatchFile("COMPILE.BAT"), 0);
  const std::string bat = test::ReadFile("COMPILE.BAT");
  EXPECT_NE(bat.find("\r\n@echo off\r\n"), std::string::npos);
}

TEST(Process, RunAndWaitReturnsTheExitStatus) {
  EXPECT_EQ(host::RunAndWait("/bin/sh", {"sh", "-c", "exit 5"}), 5);
  EXPECT_EQ(host::RunAndWait("sh", {"sh", "-c", "kill -TERM $$"}), 128 + 15);
  EXPECT_EQ(host::RunAndWait("/nonexistent/program", {}), -1);
  EXPECT_EQ(host::RunBatchFile("NO-SUCH.BAT"), -1);
  EXPECT_EQ(host::RunBatchFile("/bin/true"), -1);  // only a file of the current folder
}

}  // namespace
}  // namespace ps::config
