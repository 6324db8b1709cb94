#include "tests/archive/archive_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "host/codepage.h"
#include "host/unrar.h"
#include "tests/archive/sha256.h"
#include "tests/test_support.h"

extern char** environ;

namespace ps::test {

using namespace ps::host::unrar;

PassResult RunPass(const std::string& archive, unsigned mode, int operation, const std::string& dest) {
  PassResult pass;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = mode;
  HANDLE h = RAROpenArchive(&open);
  pass.openResult = open.OpenResult;
  if (h == nullptr) return pass;
  RARHeaderData header{};
  while ((pass.lastRead = RARReadHeader(h, &header)) == ERAR_SUCCESS) {
    ProcessedEntry e;
    e.shown = host::AnsiToUtf8(header.FileName);
    e.flags = header.Flags;
    e.result = RARProcessFile(h, operation, dest.c_str(), nullptr);
    pass.entries.push_back(e);
  }
  RARCloseArchive(h);
  return pass;
}

WorkerOutcome ExtractAsWorker(const std::string& archive, const std::filesystem::path& dest,
                              const std::string& password,
                              const std::map<std::string, std::string>& passwordFor) {
  WorkerOutcome out;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchive(&open);
  out.openResult = open.OpenResult;
  if (h == nullptr) return out;
  RARHeaderData header{};
  bool headerPasswordGiven = false;
  for (;;) {
    out.lastRead = RARReadHeader(h, &header);
    if (out.lastRead == ERAR_MISSING_PASSWORD && !headerPasswordGiven) {
      headerPasswordGiven = true;
      RARSetPasswordUtf8(h, password.c_str());
      ++out.passwordsSet;
      continue;
    }
    if (out.lastRead != ERAR_SUCCESS) break;
    if ((header.Flags & RHDF_ENCRYPTED) != 0) {
      const auto it = passwordFor.find(header.FileName);
      RARSetPasswordUtf8(h, (it != passwordFor.end() ? it->second : password).c_str());
      ++out.passwordsSet;
    }
    out.results.push_back(RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr));
  }
  RARCloseArchive(h);
  return out;
}

Tree ReadTree(const std::filesystem::path& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto status = it->symlink_status();
    TreeNode node;
    if (std::filesystem::is_symlink(status)) {
      node.type = 'l';
    } else if (std::filesystem::is_directory(status)) {
      node.type = 'd';
    } else if (std::filesystem::is_regular_file(status)) {
      node.sha256 = Sha256FileHex(it->path().string(), node.size);
    } else {
      node.type = '?';
    }
    tree[std::filesystem::relative(it->path(), root).generic_string()] = node;
  }
  return tree;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  if (output != nullptr) *output = text;
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ps::test
