#pragma once
// Helpers shared by the tests: temporary directories and file contents.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/textfile.h"

namespace ps::test {

// A fresh directory under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string Str() const { return path_.string(); }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);  // byte for byte; empty when missing
void WriteFile(const std::string& path, std::string_view bytes);

// Sets (or, with nullopt, removes) an environment variable and restores the old state.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Puts the current directory back when it goes out of scope. Given a folder, makes it the
// current directory first; Ok() tells whether that worked.
class CurrentDirGuard {
 public:
  CurrentDirGuard();
  explicit CurrentDirGuard(const std::string& dir);
  ~CurrentDirGuard();
  CurrentDirGuard(const CurrentDirGuard&) = delete;
  CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = true;
};

// Runs `body` in a child process as an ordinary user, for what folder permissions only stop
// an ordinary user from doing. As root the child first gives the paths `give` (with what
// lies below them) to the user "nobody" (user and group id 65534) and then becomes that
// user; as any other user it runs as it is. A failed expectation in the child fails the
// test (its message shows in the output); so does a child that cannot drop its rights.
void RunUnprivileged(const std::function<void()>& body, const std::vector<std::string>& give = {});

inline std::string SharedDir() { return PS_SHARED_DIR; }
inline std::string SourceDir() { return PS_SOURCE_DIR; }

}  // namespace ps::test
