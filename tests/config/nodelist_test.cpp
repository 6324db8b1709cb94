// The nodelist step and the DOS runner: the package's batch file runs in DOSBox in the
// mailer's folder (or through $COMSPEC), the summary tells its errorlevel, and the program's
// own folder is current after. The point's DOSBOX.CONF mounts the point as C: and puts
// DOSBox's soft modem on the chosen port. DOS programs of our own (tests/dos/*.asm, dos/)
// do the work inside DOSBox.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "config/configurators.h"
#include "host/codepage.h"
#include "host/dosbox.h"
#include "host/paths.h"
#include "host/process.h"
#include "install/point_programs.h"
#include "tests/config/support.h"

namespace ps::config {
namespace {

namespace fs = std::filesystem;
using install::StepState;
using test::Station;

constexpr std::size_t kNodelistStep = 6;

std::string Canonical(const std::string& path) { return fs::weakly_canonical(path).string(); }
std::string DosProgram(const std::string& name) { return std::string(PS_BINARY_DIR) + "/dos/" + name; }

// Runs the nodelist step as the installation does, within its step of the log.
struct StepRun {
  bool returned = false;
  install::StepResult result;
  std::string text;  // the problems and notes, UTF-8, one per line
};

StepRun RunStep(Station& s) {
  install::InstallationLog& log = s.Worker().Log();
  log.StepStarted(kNodelistStep);
  StepRun run;
  run.returned = CompileNodelist(s.Worker().Steps());
  log.StepEnded(kNodelistStep, run.returned);
  run.result = log.Summary().steps[kNodelistStep];
  for (const auto& p : run.result.problems) run.text += host::AnsiToUtf8(p.reason) + "\n";
  for (const auto& n : run.result.notes) run.text += host::AnsiToUtf8(n) + "\n";
  return run;
}

// Every name below `dir`, for finding one with a control character in it.
std::vector<std::string> NamesBelow(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

class NodelistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (host::FindDosBox().empty())
      GTEST_SKIP() << "DOSBox is not installed (tools/install-deps.sh installs it)";
  }
  // The batch file's text, DOS lines.
  static void WriteBatch(Station& s, std::string_view lines) {
    std::string bat;
    for (char c : lines) {
      if (c == '\n') bat += '\r';
      bat += c;
    }
    test::WriteFile(s.File("T-MAIL/COMPILE.BAT"), bat);
  }
  test::ScopedEnv noComspec_{"COMSPEC", std::nullopt};
  test::CurrentDirGuard cwd_;
};

TEST_F(NodelistTest, TheDemoBatchFileCompilesTheNodelistInDosBox) {
  Station s;
  fs::copy_file(DosProgram("TNC.COM"), s.File("T-MAIL/TNC.COM"));
  test::RemoveLinesStartingWith(s.File("T-MAIL/TNC.CTL"), "Address");
  const std::string ctl = test::ReadFile(s.File("T-MAIL/TNC.CTL"));
  test::WriteFile(s.File("T-MAIL/TNC.CTL"), "Address 2:5020/1234.56\r\n" + ctl);

  const StepRun run = RunStep(s);
  EXPECT_TRUE(run.returned);
  EXPECT_EQ(run.result.state, StepState::Done) << run.text;
  // MD NDL made a folder named NDL, and TNC.COM found its control file and wrote its index.
  EXPECT_TRUE(fs::is_directory(s.File("T-MAIL/NDL")));
  const std::string index = test::ReadFile(s.File("T-MAIL/NDL/NODELIST.IDX"));
  EXPECT_EQ(index.rfind("Address 2:5020/1234.56\r\n", 0), 0u) << index;
  EXPECT_NE(test::ReadFile(s.File("T-MAIL/TNC.LOG")).find("lines read from TNC.CTL"), std::string::npos);
  for (const auto& name : NamesBelow(s.InstallDir())) {
    EXPECT_EQ(name.find_first_of("\r\n"), std::string::npos) << name;
  }
  EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(host::ProgramDir()));
  // The point's own DOSBox settings lie at the top of the point.
  EXPECT_TRUE(fs::is_regular_file(s.File("DOSBOX.CONF")));
}

// What the batch file ends with decides the summary's mark; its error box is shown only
// when it could not be run at all.
TEST_F(NodelistTest, TheSummaryTellsHowTheBatchFileEnded) {
  struct Case {
    const char* name;
    std::string batch;
    const char* timeLimit;  // seconds, or null for the default
    bool returned;
    StepState state;
    std::vector<std::string> told;  // texts of the problems and notes
  };
  const std::vector<Case> cases = {
      {"errorlevel 0", "@echo off\nERRLVL.COM 0\n", nullptr, true, StepState::Done, {}},
      {"errorlevel 3",
       "@echo off\necho compiling\nERRLVL.COM 3\n",
       nullptr,
       true,
       StepState::Failed,
       {"(errorlevel) 3", "compiling", "ERRLVL: ending with the errorlevel asked for"}},
      {"a later command keeps the level",
       "@echo off\nERRLVL.COM 255\necho done\n",
       nullptr,
       true,
       StepState::Failed,
       {"(errorlevel) 255", "done"}},
      {"never ends", "@echo off\n:loop\ngoto loop\n", "2", true, StepState::Failed, {"не закончился за 2 с"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station s;
    fs::copy_file(DosProgram("ERRLVL.COM"), s.File("T-MAIL/ERRLVL.COM"));
    WriteBatch(s, c.batch);
    test::ScopedEnv limit(host::kDosTimeLimitVariable,
                          c.timeLimit != nullptr ? std::optional<std::string>(c.timeLimit) : std::nullopt);
    const StepRun run = RunStep(s);
    EXPECT_EQ(run.returned, c.returned);
    EXPECT_EQ(run.result.state, c.state) << run.text;
    for (const auto& t : c.told) EXPECT_NE(run.text.find(t), std::string::npos) << t << " in\n" << run.text;
    if (c.told.empty()) {
      EXPECT_EQ(run.text, "");
    }
  }
}

TEST_F(NodelistTest, WithoutDosBoxNothingRunsAndTheReasonSaysHowToInstallIt) {
  Station s;
  const std::string marker = s.File("ran.txt");
  // A file that a Unix shell would run: it must not be.
  WriteBatch(s, ":; touch '" + marker + "'; exit 0 #\n@echo off\n");
  test::ScopedEnv path("PATH", "/nonexistent");
  test::ScopedEnv named(host::kDosBoxVariable, std::nullopt);
  const StepRun run = RunStep(s);
  EXPECT_FALSE(run.returned);
  EXPECT_EQ(run.result.state, StepState::Failed);
  EXPECT_NE(run.text.find("нет программы DOSBox"), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("sudo apt install dosbox"), std::string::npos) << run.text;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(s.File("T-MAIL")));

  test::ScopedEnv wrong(host::kDosBoxVariable, "/nonexistent/dosbox");
  const StepRun named_run = RunStep(s);
  EXPECT_FALSE(named_run.returned);
  EXPECT_NE(named_run.text.find("POINTSMITH_DOSBOX"), std::string::npos) << named_run.text;
}

// COMSPEC names a recorder that writes its folder and arguments to a file and fails.
class ComspecTest : public ::testing::Test {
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
  test::CurrentDirGuard cwd_;
};

TEST_F(ComspecTest, RunsTheBatchFileThroughComspecInTheMailersFolder) {
  Station s;
  test::ScopedEnv comspec("COMSPEC", recorder_);
  const StepRun run = RunStep(s);
  EXPECT_TRUE(run.returned);  // it ran: no error box, but its exit status 3 is told
  EXPECT_EQ(run.result.state, StepState::Failed);
  EXPECT_NE(run.text.find("(errorlevel) 3"), std::string::npos) << run.text;
  const std::string mailer = Canonical(s.File("T-MAIL"));
  EXPECT_EQ(Record(), mailer + "\n/c\nCOMPILE.BAT\n");
  EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(host::ProgramDir()));
}

TEST_F(ComspecTest, NothingStartsWithoutTheMailersFolderOrItsBatchFile) {
  test::ScopedEnv comspec("COMSPEC", recorder_);
  {
    Station s;
    fs::remove_all(s.File("T-MAIL"));
    EXPECT_FALSE(RunStep(s).returned);
    EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(s.WorkDir()));
  }
  {
    Station s;
    fs::remove(s.File("T-MAIL/COMPILE.BAT"));
    EXPECT_FALSE(RunStep(s).returned);
    EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(s.File("T-MAIL")));
  }
  {
    Station s;
    fs::remove(s.File("T-MAIL/COMPILE.BAT"));
    fs::create_directory(s.File("T-MAIL/COMPILE.BAT"));
    EXPECT_FALSE(RunStep(s).returned);
  }
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(ComspecTest, InterpreterThatCannotBeStarted) {
  Station s;
  test::ScopedEnv comspec("COMSPEC", tools_ / "no-such-interpreter");
  const StepRun run = RunStep(s);
  EXPECT_FALSE(run.returned);
  EXPECT_NE(run.text.find("не удалось запустить"), std::string::npos) << run.text;
  EXPECT_EQ(Canonical(host::CurrentDir()), Canonical(s.File("T-MAIL")));
}

TEST(DosRunner, RefusesWhatIsNotADosName) {
  for (const char* bad :
       {"", "LONGNAME9.BAT", "A.BATX", "A B.BAT", "A\"B.BAT", "A\r.BAT", "A;B.BAT", "A..B", "A."}) {
    EXPECT_FALSE(host::IsDosName(bad)) << bad;
  }
  for (const char* good : {"COMPILE.BAT", "t-mail", "TNC.COM", "A", "_X~1.$$$"})
    EXPECT_TRUE(host::IsDosName(good)) << good;
  test::TempDir dir;
  fs::create_directories(dir / "T-MAIL/Long folder name");
  EXPECT_EQ(host::DosFolderBelow(dir.Str(), dir / "T-MAIL"), "T-MAIL");
  EXPECT_EQ(host::DosFolderBelow(dir.Str(), dir / "T-MAIL/Long folder name"), std::nullopt);
  EXPECT_EQ(host::DosFolderBelow(dir / "T-MAIL", dir.Str()), std::nullopt);  // not below C:
}

TEST(Process, RunAndWaitReturnsTheExitStatus) {
  EXPECT_EQ(host::RunAndWait("/bin/sh", {"sh", "-c", "exit 5"}), 5);
  EXPECT_EQ(host::RunAndWait("sh", {"sh", "-c", "kill -TERM $$"}), 128 + 15);
  EXPECT_EQ(host::RunAndWait("/nonexistent/program", {}), -1);
  EXPECT_EQ(host::RunBatchFile("NO-SUCH.BAT", "/").status, host::DosRunStatus::NotStarted);
  EXPECT_EQ(host::RunBatchFile("/bin/true", "/").status,
            host::DosRunStatus::NotStarted);  // only a file of the current folder
}

// --- the point's DOSBOX.CONF ----------------------------------------------------------------

// A TCP listener on the loopback address that records what one caller sends.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(addr.sin_port);
    received_ = std::async(std::launch::async, [this] { return Serve(); });
  }
  ~LoopbackListener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  int Port() const { return port_; }
  // What the caller sent, up to its first line end; empty when nobody called in time.
  std::string Received() {
    if (received_.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {};
    return received_.get();
  }

 private:
  std::string Serve() {
    timeval tv{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return {};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const char welcome[] = "WELCOME\r\n";
    (void)!::write(c, welcome, sizeof welcome - 1);
    std::string got;
    char buf[256];
    while (got.find('\n') == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(c);
    return got;
  }

  int fd_ = -1;
  int port_ = 0;
  std::future<std::string> received_;
};

class DosBoxConfTest : public NodelistTest {
 protected:
  // Writes DOSBOX.CONF for the station with the modem on COM `port`, within the step.
  static StepRun WriteConf(Station& s, int port) {
    s.Form().PortCombo.SetItemIndex(port - 1);
    install::InstallationLog& log = s.Worker().Log();
    log.StepStarted(kNodelistStep);
    StepRun run;
    run.returned = install::WriteDosBoxConf(s.Worker().Steps());
    log.StepEnded(kNodelistStep, run.returned);
    run.result = log.Summary().steps[kNodelistStep];
    for (const auto& n : run.result.notes) run.text += host::AnsiToUtf8(n) + "\n";
    return run;
  }
  // Runs the DOS batch file `bat` (written to the point's top folder) in DOSBox started as
  // the point's programs are: with DOSBOX.CONF, headless.
  static int RunWithPointConf(Station& s, const std::string& bat) {
    test::WriteFile(s.File("PROBE.BAT"), bat + "exit\r\n");
    const std::string command = "cd / && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME='" + s.WorkDir() +
                                "' timeout 60 '" + host::FindDosBox() + "' -conf '" + s.File("DOSBOX.CONF") +
                                "' -c PROBE.BAT > /dev/null 2>&1";
    return std::system(command.c_str());
  }
};

TEST_F(DosBoxConfTest, MountsThePointAsDriveCAndStartsNothing) {
  Station s;
  ASSERT_TRUE(WriteConf(s, 2).returned);
  const std::string conf = test::ReadFile(s.File("DOSBOX.CONF"));
  EXPECT_NE(conf.find("mount c \"" + s.InstallDir() + "\"\nc:\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("keyboardlayout=ru"), std::string::npos);
  EXPECT_NE(conf.find("serial2=modem listenport:0\n"), std::string::npos);
  EXPECT_NE(conf.find("serial1=disabled\n"), std::string::npos);

  fs::copy_file(DosProgram("WHERE.COM"), s.File("WHERE.COM"));
  ASSERT_EQ(RunWithPointConf(s, "WHERE.COM\r\n"), 0);
  EXPECT_EQ(test::ReadFile(s.File("WHERE.TXT")), "C:\\\r\n");
}

TEST_F(DosBoxConfTest, TheModemOnTheChosenPortAnswersAndDialsOverTcp) {
  Station s;
  ASSERT_TRUE(WriteConf(s, 3).returned);
  fs::copy_file(DosProgram("MODEM.COM"), s.File("MODEM.COM"));
  ASSERT_EQ(RunWithPointConf(s, "MODEM.COM 3 AT\r\n"), 0);
  EXPECT_NE(test::ReadFile(s.File("MODEM.TXT")).find("OK"), std::string::npos);

  LoopbackListener listener;
  ASSERT_EQ(RunWithPointConf(s, "MODEM.COM 3 ATDT127.0.0.1:" + std::to_string(listener.Port()) + "\r\n"), 0);
  EXPECT_EQ(listener.Received(), "HELLO FROM DOS\r\n");
  const std::string modem = test::ReadFile(s.File("MODEM.TXT"));
  EXPECT_NE(modem.find("CONNECT"), std::string::npos) << modem;
  EXPECT_NE(modem.find("WELCOME"), std::string::npos) << modem;
}

TEST_F(DosBoxConfTest, APortDosBoxDoesNotHaveIsTold) {
  Station s;
  const StepRun run = WriteConf(s, 5);
  EXPECT_TRUE(run.returned);
  EXPECT_NE(run.text.find("COM5: в DOSBox есть только порты COM1-COM4"), std::string::npos) << run.text;
  const std::string conf = test::ReadFile(s.File("DOSBOX.CONF"));
  EXPECT_EQ(conf.find("=modem"), std::string::npos) << conf;
}

TEST(PointPrograms, StartInDosBoxWithThePointsSettings) {
  test::TempDir dir;
  fs::create_directories(dir / "t-mail");
  test::WriteFile(dir / "t-mail/t-mail.exe", "MZ");
  const auto programs = install::PointPrograms(dir.Str());
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].path, dir / "t-mail/t-mail.exe");
  EXPECT_EQ(programs[1].path, "");  // no GoldED in this point
  const auto args = install::LaunchArguments(programs[0], "/home/u/my point", "/usr/bin/dosbox");
  EXPECT_EQ(install::ShellCommand(args),
            "/usr/bin/dosbox -conf '/home/u/my point/DOSBOX.CONF' -c 'cd \\T-MAIL' -c T-MAIL.EXE");
  EXPECT_EQ(install::ShellCommand({"it's"}), "'it'\\''s'");
  EXPECT_EQ(install::DosBoxConfText("/a\"b", 1), std::nullopt);
}

}  // namespace
}  // namespace ps::config
