#pragma once
// TUnarc: the installation worker. It unpacks the package into the installation directory
// and then runs the configuration sequence, all on its own thread. Every configuration
// step receives the worker and reads the answers through its window reference.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/thread.h"
#include "host/unrar.h"
#include "install/installation.h"
#include "install/report.h"
#include "install/step_context.h"

namespace ps::app {
class TForm1;
}

namespace ps::install {

// The password of the package's encrypted entries. The environment variable named below
// replaces it for packages made with another one; the value is never shown or logged.
inline constexpr std::string_view kDefaultPackagePassword = "Ruby 4";
inline constexpr const char* kPackagePasswordVariable = "POINTSMITH_PACKAGE_PASSWORD";

// The size of the buffer handed to the archive library for comments.
inline constexpr unsigned kCommentBufferSize = 16384;

class TUnarc : public host::TThread {
 public:
  // Created not started. `previous` is the worker created before this one, if any: this
  // one waits for it to end before it begins. A trial installation (a dry run, see
  // install/dry_run.h) keeps no backup and does not offer to save the settings file.
  TUnarc(app::TForm1& form, std::string archivePath, std::shared_ptr<TUnarc> previous = nullptr,
         Installation::Kind kind = Installation::Kind::Real);
  ~TUnarc() override;

  app::TForm1& Form() const { return *form_; }
  const std::string& ArchivePath() const { return archivePath_; }

  // The installation's folder as the file system names it: Main/InstallDir made absolute
  // (host::InstallFolder) once, when the worker starts, against the current directory of
  // that moment; every step of the installation uses it, whatever the current directory is
  // later and whatever the box says by then. Before the worker has started (a step run on
  // its own) it is worked out from the box as it is now.
  std::string InstallDir() const;

  // What this installation did; the steps report to it. The summary is shown on the
  // installation page when the work is over.
  InstallationLog& Log() { return log_; }
  const InstallationLog& Log() const { return log_; }
  // What this installation knows about its folder: what was kept and where (for the
  // end-of-installation summary), and what the configuration steps need to keep files
  // before they edit them.
  Installation& Context() { return installation_; }
  const Installation& Context() const { return installation_; }

  // What a configuration step reaches of this installation: the answers from the window's
  // controls, its message boxes, the folder, the log and the installation's knowledge of
  // its folder.
  StepContext Steps();

 protected:
  void Execute() override;

 private:
  // The two passes over the archive. Each returns false when the thread is to end at once
  // (the archive could not be opened, or a stop was requested).
  host::unrar::HANDLE OpenArchive(unsigned mode);
  bool ListPass();
  bool ExtractPass();
  static void FilePlaced(void* self, const char* relativePath, int kept);
  // Tells the form's event listener what the status line and the bar show now.
  void StatusShown() const;

  app::TForm1* form_;
  std::string archivePath_;
  std::shared_ptr<TUnarc> previous_;
  std::optional<std::string> installDir_;  // set by Execute, on the worker's thread
  InstallationLog log_;
  Installation installation_;
  // The package password as UTF-8 (PackagePasswordFromEnvironment): the AES ciphers take
  // it in Unicode, so it may hold characters that Windows-1251 lacks.
  std::string password_;
  std::array<char, kCommentBufferSize> comment_{};
  // The result of the last entry operation of either pass: whether the extraction went
  // through is judged by it.
  int lastProcessResult_ = 0;
};

// The message for a failed open of the archive at `path` (the path as text), and for a
// failed entry operation. Windows-1251 text.
std::string OpenFailureText(int code, const std::string& path);
std::string ProcessFailureText(int code);
// The message for a header read that ended a pass with neither the end of the archive nor
// a broken header.
std::string ReadHeaderFailureText(int code);

}  // namespace ps::install
