#pragma once
// Helpers of the configuration tests: the sample package installed into a temporary
// directory, a form with the built-in answers and a worker that is never started, and
// guards that put back the current directory, environment variables and file flags.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/form.h"
#include "host/msgbox.h"
#include "install/unarc.h"
#include "tests/test_support.h"

namespace ps::test {

// Sets the immutable flag of a file or directory and clears it afterwards. Ok() is false
// when the file system or the process's rights do not allow it.
class ImmutableGuard {
 public:
  explicit ImmutableGuard(std::string path);
  ~ImmutableGuard();
  ImmutableGuard(const ImmutableGuard&) = delete;
  ImmutableGuard& operator=(const ImmutableGuard&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// A folder that this process cannot add to while the guard lives: immutable (which stops
// root as well), or else, for a user other than root, without write permission. Ok() is
// false when neither is possible.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string dir);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool Ok() const { return immutable_.Ok() || chmodded_; }

 private:
  std::string dir_;
  ImmutableGuard immutable_;
  bool chmodded_ = false;
};

std::string PackageDir();                          // the sample package in the sources
std::string GoldenDir(std::string_view scenario);  // tests/golden/<scenario>
// Every file below `dir`, as paths relative to it with '/' separators, sorted.
std::vector<std::string> FilesBelow(const std::string& dir);
// Program text (UTF-8 in the source) as it reaches a DOS file: Windows-1251, then CP866.
std::string Oem(std::string_view utf8);
// Removes every line (CR LF ended) of a file that starts with `start`; returns how many.
int RemoveLinesStartingWith(const std::string& path, std::string_view start);
// The lines of a DOS text file, without their CR LF.
std::vector<std::string> DosLines(const std::string& path);

// A station under test: the sample package copied to <temp>/KIT (folders and files in DOS
// upper case), a form with the built-in answers whose installation directory points
// there, a worker that is never started, and <temp>/work as the current directory.
class Station {
 public:
  Station();
  app::TForm1& Form() { return *form_; }
  install::TUnarc& Worker() { return *worker_; }
  host::ScriptedMessageBoxes& Boxes() { return boxes_; }
  const std::string& InstallDir() const { return installDir_; }
  const std::string& WorkDir() const { return workDir_; }
  // A file of the installed package, by its path as the package spells it ("T-MAIL/X.CTL").
  std::string File(std::string_view rel) const { return installDir_ + "/" + std::string(rel); }
  std::string Content(std::string_view rel) const { return ReadFile(File(rel)); }
  std::string Original(std::string_view rel) const { return ReadFile(PackageDir() + "/" + std::string(rel)); }
  std::string Golden(std::string_view scenario, std::string_view rel) const;

  // Sets an edit box from UTF-8 text (stored as Windows-1251, as the window does).
  void Set(settings::SettingId id, std::string_view utf8);
  // The answers with Cyrillic, '%', empty passwords, tone dialling and an outside line.
  void UseAnswers();
  // The additional address, on top of the answers.
  void UseAkaAnswers();

 private:
  TempDir root_;
  CurrentDirGuard cwd_;
  host::ScriptedMessageBoxes boxes_;
  std::unique_ptr<app::TForm1> form_;
  std::unique_ptr<install::TUnarc> worker_;
  std::string installDir_;
  std::string workDir_;
};

}  // namespace ps::test
