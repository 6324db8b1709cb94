#include "tests/test_support.h"

#include "host/paths.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace ps::test {

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("pointsmith-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ec);
  std::filesystem::remove_all(path_, ec);
}

void RunUnprivileged(const std::function<void()>& body, const std::vector<std::string>& give) {
  constexpr uid_t kNobody = 65534;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << "no child process";
  if (pid == 0) {
    if (::geteuid() == 0) {
      for (const auto& path : give) {
        std::error_code ec;
        if (::lchown(path.c_str(), kNobody, kNobody) != 0) ::_exit(3);
        for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
          if (::lchown(it->path().c_str(), kNobody, kNobody) != 0) ::_exit(3);
        }
      }
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(4);
    }
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child did not end normally";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged child failed (3: the paths could not be given "
                                       "away, 4: it could not drop its rights; 1: see its messages above)";
}

CurrentDirGuard::CurrentDirGuard() : saved_(host::CurrentDir()) {}
CurrentDirGuard::CurrentDirGuard(const std::string& dir) : saved_(host::CurrentDir()) {
  ok_ = host::SetCurrentDir(dir);
}
CurrentDirGuard::~CurrentDirGuard() { host::SetCurrentDir(saved_); }

std::string ReadFile(const std::string& path) {
  std::string content;
  host::ReadBinaryFile(path, content);
  return content;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  if (!host::WriteBinaryFile(path, bytes)) throw std::runtime_error("cannot write " + path);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace ps::test
