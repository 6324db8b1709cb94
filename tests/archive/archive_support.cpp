#include "tests/archive/archive_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "host/codepage.h"
#include "host/rar/crc32.h"
#include "host/unrar.h"
#include "tests/archive/sha256.h"
#include "tests/test_support.h"

extern char** environ;

namespace ps::test {

using namespace ps::host::unrar;

namespace {

void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// A block: its CRC (the low half of the CRC32 of what follows it) before the rest.
std::string Block(const std::string& rest) {
  std::string block;
  Put16(block, host::rar::Crc32(rest) & 0xFFFF);
  return block + rest;
}

}  // namespace

std::string StoredRar(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out("Rar!\x1a\x07\x00", 7);
  std::string main;
  main += '\x73';  // main header
  Put16(main, 0);
  Put16(main, 13);
  Put16(main, 0);
  Put32(main, 0);
  out += Block(main);
  for (const auto& [name, data] : entries) {
    std::string file;
    file += '\x74';       // file header
    Put16(file, 0x8000);  // data follows the header
    Put16(file, static_cast<unsigned>(32 + name.size()));
    Put32(file, static_cast<std::uint32_t>(data.size()));  // packed
    Put32(file, static_cast<std::uint32_t>(data.size()));  // unpacked
    file += '\x00';                                        // MS-DOS
    Put32(file, host::rar::Crc32(data));
    Put32(file, 0x5A210000);  // 2025-01-01
    file += '\x1d';           // version 2.9
    file += '\x30';           // stored
    Put16(file, static_cast<unsigned>(name.size()));
    Put32(file, 0x20);  // archive attribute
    out += Block(file + name) + data;
  }
  std::string end;
  end += '\x7b';
  Put16(end, 0x4000);
  Put16(end, 7);
  return out + Block(end);
}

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
