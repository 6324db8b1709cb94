#include "tests/test_support.h"

#include "host/paths.h"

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
