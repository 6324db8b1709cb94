#include "tests/fido/crashmail_reader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/fido/fido_test_support.h"

extern char** environ;

namespace ps::test {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAttributeOffset = 186;
constexpr unsigned kLocal = 0x0100;

// Runs the program with its arguments, output to `logFile`; its exit status, or -1.
int Run(const std::vector<std::string>& args, const std::string& logFile, std::string& error) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = args[0] + ": " + std::strerror(rc) + (rc == ENOENT ? " (run tools/install-deps.sh)" : "");
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CrashmailReader::CrashmailReader() {
  for (const char* sub : {"netmail", "bad", "in", "out", "tmp", "pkt", "read"})
    fs::create_directory(dir_ / sub);
  const std::string d = dir_.Str();

  // Each message crashmail exports comes to this script as two files; it keeps them in
  // order as read/<n>.txt and read/<n>.msg and answers 0: "do not pass the message on".
  const std::string script = d + "/capture.sh";
  WriteFile(script,
            "#!/bin/sh\n"
            "n=$(cat '" +
                d +
                "/count' 2>/dev/null || echo 0)\n"
                "n=$((n + 1))\n"
                "echo $n > '" +
                d +
                "/count'\n"
                "cp \"$1\" '" +
                d + "/read/'$n.txt && cp \"$2\" '" + d + "/read/'$n.msg\n");
  fs::permissions(script, fs::perms::owner_all);

  // An address of its own in a zone that no letter uses; every netmail routed straight to its
  // destination.
  WriteFile(d + "/crashmail.prefs",
            "SYSOP \"Pointsmith Test\"\n"
            "LOGFILE \"" +
                d +
                "/crashmail.log\"\n"
                "LOGLEVEL 6\n"
                "DUPEFILE \"" +
                d +
                "/dupes\" 100\n"
                "DUPEMODE IGNORE\n"
                "INBOUND \"" +
                d +
                "/in\"\n"
                "OUTBOUND \"" +
                d +
                "/out\"\n"
                "TEMPDIR \"" +
                d +
                "/tmp\"\n"
                "CREATEPKTDIR \"" +
                d +
                "/tmp\"\n"
                "PACKETDIR \"" +
                d +
                "/pkt\"\n"
                "STATSFILE \"" +
                d +
                "/stats\"\n"
                "ALLOWKILLSENT\n"
                "AKA 7:7/7\n"
                "NETMAIL \"NETMAIL\" 7:7/7 MSG \"" +
                d +
                "/netmail\"\n"
                "AREA \"BAD\" 7:7/7 MSG \"" +
                d +
                "/bad\"\n"
                "ROUTE \"*:*/*.*\" \"*:*/*.*\" 7:7/7\n"
                "FILTER SOURCE=EXPORTED\n"
                "EXECUTE \"" +
                script + " %r %m\"\n");
}

bool CrashmailReader::Read(const std::vector<std::string>& files, std::vector<CrashmailRead>& read) {
  read.clear();
  std::vector<std::string> copies;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string bytes = ReadFile(files[i]);
    if (bytes.size() < kAttributeOffset + 2) {
      log_ = files[i] + ": no stored message";
      return false;
    }
    bytes[kAttributeOffset + 1] = static_cast<char>(bytes[kAttributeOffset + 1] | (kLocal >> 8));
    copies.push_back(dir_ / ("netmail/" + std::to_string(i + 2) + ".msg"));
    WriteFile(copies.back(), bytes);
  }

  std::string error;
  const int status =
      Run({"crashmail", "SETTINGS", dir_ / "crashmail.prefs", "SCAN"}, dir_ / "output.txt", error);
  log_ = error + ReadFile(dir_ / "output.txt");
  if (status != 0) {
    log_ += "\ncrashmail ended with status " + std::to_string(status);
    return false;
  }
  for (std::size_t n = 1; fs::exists(dir_ / ("read/" + std::to_string(n) + ".msg")); ++n) {
    CrashmailRead r;
    r.text = ReadFile(dir_ / ("read/" + std::to_string(n) + ".txt"));
    r.storedMsg = ReadFile(dir_ / ("read/" + std::to_string(n) + ".msg"));
    read.push_back(std::move(r));
  }
  for (std::size_t i = 0; i < read.size() && i < copies.size(); ++i)
    read[i].deletedAfter = !fs::exists(copies[i]);
  return true;
}

std::string CString(const std::string& bytes, std::size_t offset, std::size_t size) {
  const std::string field = Bytes(bytes, offset, size);
  return field.substr(0, field.find('\0'));
}

std::string LineStartingWith(const std::string& text, const std::string& start) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    if (line.rfind(start, 0) == 0) return line;
    pos = end + 1;
  }
  return {};
}

}  // namespace ps::test
