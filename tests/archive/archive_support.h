#pragma once
// Helpers for the archive tests: running the five archive operations over a whole archive
// the way the installation worker does, and describing a folder tree.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ps::test {

struct ProcessedEntry {
  std::string shown;  // FileName, as UTF-8
  unsigned flags = 0;
  int result = 0;  // RARProcessFile
};

struct PassResult {
  unsigned openResult = 0;
  std::vector<ProcessedEntry> entries;
  int lastRead = 0;  // the RARReadHeader result that ended the pass
};

// Opens `archive` in `mode`, and for every header runs RARProcessFile with `operation`
// below `dest`, going on after failed entries (unlike the worker, to see every result).
PassResult RunPass(const std::string& archive, unsigned mode, int operation, const std::string& dest);

// What extracting an archive the way the installation worker does it gave.
struct WorkerOutcome {
  unsigned openResult = 0;
  std::vector<int> results;  // RARProcessFile, per entry
  int lastRead = 0;          // the RARReadHeader result that ended the pass
  int passwordsSet = 0;
};

// Extracts `archive` below `dest` as the worker does: the password (UTF-8) before every
// encrypted entry, and once when the headers turn out to need one; unlike the worker it
// goes on after a failed entry. `passwordFor` picks the password by the entry shown
// (default: `password`).
WorkerOutcome ExtractAsWorker(const std::string& archive, const std::filesystem::path& dest,
                              const std::string& password,
                              const std::map<std::string, std::string>& passwordFor = {});
// A RAR 2.9 archive of stored files written byte by byte, for names that no folder on disk
// can hold (an empty one, one longer than a file name may be, one that needs a file to be a
// folder): each entry is a name as stored (backslashes separate folders) and its data.
std::string StoredRar(const std::vector<std::pair<std::string, std::string>>& entries);

// Every file, folder and link below `root`, by path relative to it ('/' separated).
struct TreeNode {
  char type = 'f';  // 'f' file, 'd' folder, 'l' symbolic link, '?' anything else
  std::uint64_t size = 0;
  std::string sha256;  // files only
  bool operator==(const TreeNode&) const = default;
};
using Tree = std::map<std::string, TreeNode>;
Tree ReadTree(const std::filesystem::path& root);

// Runs a program (looked up in PATH unless it holds a '/') and returns its exit status,
// -1 when it could not run. Its output goes to `output` (stdout and stderr together).
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace ps::test
