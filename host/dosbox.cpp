#include "host/dosbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/dos_screen_program.h"  // kDosScreenProgram: dos/screen.asm, assembled by the build
#include "host/process.h"
#include "host/tempdir.h"

extern char** environ;

namespace ps::host {

namespace {

using Clock = std::chrono::steady_clock;

bool Executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string LookUp(const std::string& name) {
  if (name.find('/') != std::string::npos) return Executable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (Executable(candidate)) return candidate;
  }
  return {};
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> DosLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The configuration: no window, no sound, the CPU at full speed, C: and D: mounted from the
// links beside it (DOSBox starts in the temporary folder), the generated batch file run,
// and DOSBox left.
std::string Configuration() {
  return "[sdl]\r\n"
         "fullscreen=false\r\n"
         "output=surface\r\n"
         "[dosbox]\r\n"
         "machine=svga_s3\r\n"
         "memsize=16\r\n"
         "[cpu]\r\n"
         "core=auto\r\n"
         "cycles=max\r\n"
         "[mixer]\r\n"
         "nosound=true\r\n"
         "[speaker]\r\n"
         "pcspeaker=false\r\n"
         "tandy=off\r\n"
         "disney=false\r\n"
         "[sblaster]\r\n"
         "sbtype=none\r\n"
         "oplmode=none\r\n"
         "[gus]\r\n"
         "gus=false\r\n"
         "[midi]\r\n"
         "mpu401=none\r\n"
         "mididevice=none\r\n"
         "[serial]\r\n"
         "serial1=disabled\r\n"
         "serial2=disabled\r\n"
         "serial3=disabled\r\n"
         "serial4=disabled\r\n"
         "[ipx]\r\n"
         "ipx=false\r\n"
         "[autoexec]\r\n"
         "@echo off\r\n"
         "mount c \"c\"\r\n"
         "mount d \"d\"\r\n"
         "call D:\\RUN.BAT\r\n"
         "exit\r\n";
}

// The batch file that runs the command: it clears the screen (so that what stays on it
// afterwards is the command's), calls the command in its folder, writes its errorlevel
// into D:\LEVEL.TXT and the screen into D:\SCREEN.TXT. A redirection on an IF line is
// opened before the condition is judged, so each level jumps to a line of its own.
std::string RunBatch(const DosRunRequest& request) {
  std::string bat =
      "@echo off\r\nc:\r\ncd \\" + request.folder + "\r\ncls\r\ncall " + request.command + "\r\n";
  for (int level = 255; level >= 1; --level) {
    bat += "@if errorlevel " + std::to_string(level) + " goto PSLEVEL" + std::to_string(level) + "\r\n";
  }
  bat += "@echo 0 >D:\\LEVEL.TXT\r\n@goto PSEND\r\n";
  for (int level = 255; level >= 1; --level) {
    bat += ":PSLEVEL" + std::to_string(level) + "\r\n@echo " + std::to_string(level) +
           " >D:\\LEVEL.TXT\r\n@goto PSEND\r\n";
  }
  bat += ":PSEND\r\n@D:\\SCREEN.COM D:\\SCREEN.TXT\r\n";
  return bat;
}

bool IsDosPath(const std::string& folder) {
  if (folder.empty()) return true;
  std::stringstream parts(folder);
  std::string part;
  while (std::getline(parts, part, '\\')) {
    if (!IsDosName(part)) return false;
  }
  return folder.back() != '\\';
}

// The environment for DOSBox: the caller's, with SDL's video and sound drivers that need no
// display or sound device, and the temporary folder as the home folder, where DOSBox and
// SDL may leave their own files.
std::vector<std::string> Environment(const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("SDL_AUDIODRIVER=") ||
        entry.starts_with("HOME=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("HOME=" + home);
  return env;
}

// The last line DOSBox wrote to its own output, for a run that went wrong.
std::string LastLogLine(const std::string& logPath) {
  std::string last;
  for (const std::string& line : DosLines(ReadWhole(logPath))) {
    if (!line.empty() && !line.starts_with("SHELL:")) last = line;
  }
  return last;
}

// Starts `program` with `argv` and `envp` in the folder `dir`, its input /dev/null and its
// output (both streams) the new file `log`. DOSBox is killed when the thread that started
// it ends: an installation that is killed itself (SIGKILL, a crash) leaves no DOS program
// running on in the point, writing into it beside the next run. 0, or the error that kept
// the program from starting.
int StartTiedToThisThread(const std::string& program, const std::vector<char*>& argv,
                          const std::vector<char*>& envp, const std::string& dir, const std::string& log,
                          pid_t& pid) {
  // The child tells a failed exec through this pipe; a successful one closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    int error = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) _exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
        ::chdir(dir.c_str()) != 0) {
      error = errno;
    } else {
      if (in > 2) ::close(in);
      if (out > 2) ::close(out);
      ::execve(program.c_str(), argv.data(), envp.data());
      error = errno;
    }
    [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
    _exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  return 0;
}

}  // namespace

std::string FindDosBox() {
  const char* named = std::getenv(kDosBoxVariable);
  if (named != nullptr && *named != '\0') return LookUp(named);
  return LookUp("dosbox");
}

std::chrono::seconds DosTimeLimit() {
  const char* text = std::getenv(kDosTimeLimitVariable);
  if (text == nullptr || *text == '\0') return kDefaultDosTimeLimit;
  char* end = nullptr;
  errno = 0;
  const long seconds = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 1) return kDefaultDosTimeLimit;
  return std::chrono::seconds(seconds);
}

bool IsDosName(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (const char c : base + ext) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) return false;
  }
  return true;
}

DosRunResult RunInDosBox(const DosRunRequest& request) {
  DosRunResult result;
  const auto started = Clock::now();
  result.dosbox = FindDosBox();
  if (result.dosbox.empty()) {
    const char* named = std::getenv(kDosBoxVariable);
    result.status = DosRunStatus::NoDosBox;
    result.detail = named != nullptr && *named != '\0'
                        ? std::string(kDosBoxVariable) + " names no program: " + named
                        : "no dosbox along PATH";
    return result;
  }
  if (!IsDosPath(request.folder) || !IsDosName(request.command)) {
    result.detail = "not a DOS name: " +
                    (request.folder.empty() ? request.command : request.folder + "\\" + request.command);
    return result;
  }

  auto temp = PrivateTempDir::Create("pointsmith-dos-");
  if (!temp) {
    result.detail = std::string("no temporary folder: ") + std::strerror(errno);
    return result;
  }
  const std::string dir = temp->Path();
  const std::string conf = dir + "/dosbox.conf";
  const std::string log = dir + "/dosbox.log";
  // DOSBox starts in the temporary folder: drive C: is a link there to the folder.
  std::string driveC = request.driveC;
  if (driveC.empty() || driveC.front() != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      result.detail = std::string("no current folder: ") + std::strerror(errno);
      return result;
    }
    driveC = std::string(cwd) + "/" + driveC;
  }
  if (::symlink(driveC.c_str(), (dir + "/c").c_str()) != 0 || ::mkdir((dir + "/d").c_str(), 0700) != 0 ||
      !WriteWhole(conf, Configuration()) || !WriteWhole(dir + "/d/RUN.BAT", RunBatch(request)) ||
      !WriteWhole(dir + "/d/SCREEN.COM",
                  std::string(reinterpret_cast<const char*>(kDosScreenProgram), sizeof kDosScreenProgram))) {
    result.detail = std::string("cannot prepare ") + dir + ": " + std::strerror(errno);
    return result;
  }

  std::vector<std::string> args = {result.dosbox, "-conf", conf, "-noconsole"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = Environment(dir);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  if (const int error = StartTiedToThisThread(result.dosbox, argv, envp, dir, log, pid); error != 0) {
    result.detail = "cannot start " + result.dosbox + ": " + std::strerror(error);
    return result;
  }

  int status = 0;
  const auto deadline = started + request.timeLimit;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      result.status = DosRunStatus::Broken;
      result.detail = std::string("lost DOSBox: ") + std::strerror(errno);
      return result;
    }
    if (request.stopRequested && request.stopRequested()) {
      EndProcess(pid);
      result.status = DosRunStatus::Stopped;
      result.detail = "stopped";
      result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      return result;
    }
    if (Clock::now() >= deadline) {
      EndProcess(pid);
      result.status = DosRunStatus::TimedOut;
      result.detail =
          "still running after " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(request.timeLimit).count()) + " s";
      result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);

  const std::string level = ReadWhole(dir + "/d/LEVEL.TXT");
  result.screen = DosLines(ReadWhole(dir + "/d/SCREEN.TXT"));
  if (level.empty() || !WIFEXITED(status)) {
    result.status = DosRunStatus::Broken;
    std::string why = WIFSIGNALED(status)
                          ? "DOSBox ended by signal " + std::to_string(WTERMSIG(status))
                          : "DOSBox exited with status " + std::to_string(WEXITSTATUS(status));
    const std::string last = LastLogLine(log);
    if (!last.empty()) why += ": " + last;
    result.detail = why + (level.empty() ? " before the command ended" : "");
    return result;
  }
  result.status = DosRunStatus::Ended;
  result.errorLevel = std::atoi(level.c_str());
  return result;
}

}  // namespace ps::host
