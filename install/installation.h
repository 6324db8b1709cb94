#pragma once
// What one installation knows about the folder it installs into, shared by the worker and
// the configuration steps without either knowing the other or the window:
// - the installation folder, fixed when the worker starts;
// - whether files that the installation replaces or edits are kept, and where: when the
//   folder already holds something as the package is unpacked, every file that an entry
//   replaces with different content, and every file a configuration step edits that the
//   package did not just write, is first kept in a backup folder of this installation
//   (host/backup.h); a new or empty folder keeps nothing and gets no backup folder;
// - what was kept, for the end-of-installation summary.
// A trial installation (a dry run into a temporary copy) keeps nothing and does not offer
// to save the settings file. Safe to read from any thread while the worker runs.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/backup.h"
#include "host/point_folder.h"
#include "settings/settings.h"

namespace ps::host {
class IMessageBoxService;
}

namespace ps::install {

class InstallationLog;

class Installation {
 public:
  enum class Kind { Real, Trial };
  explicit Installation(Kind kind = Kind::Real) : kind_(kind) {}
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  bool Trial() const { return kind_ == Kind::Trial; }

  // What the steps reach through the installation rather than through the worker or the
  // window: the answers as the controls hold them, the installation folder, the message
  // boxes and the log. The worker connects them when it is made.
  struct Connections {
    std::function<std::string(settings::SettingId)> answer;
    std::function<std::string()> folder;
    host::IMessageBoxService* boxes = nullptr;
    InstallationLog* log = nullptr;
  };
  void Connect(Connections connections) { connections_ = std::move(connections); }
  // The current value of a setting (Windows-1251), as the window's control holds it.
  std::string Answer(settings::SettingId id) const { return connections_.answer(id); }
  // The installation folder as the file system names it (see TUnarc::InstallDir).
  std::string StepFolder() const { return connections_.folder(); }
  host::IMessageBoxService& Boxes() const { return *connections_.boxes; }
  InstallationLog& Log() const { return *connections_.log; }

  // The worker, when it starts: the installation folder as the file system names it.
  void SetFolder(std::string folder);
  std::string Folder() const;

  // The folder that the point's own files name as its place (DOSBOX.CONF mounts it as
  // drive C:): the installation folder, but for a trial run into a copy, which stands for
  // the folder it copied.
  void SetStandsFor(std::string folder);
  std::string PointFolder() const;
  // A trial run whose folder holds only part of the folder it stands for (the dry run
  // copies what the unpacking and the nodelist batch file need): `source` is that folder,
  // read and never written. Set before the worker starts.
  void SetFetchFrom(std::string source);
  // Before a configuration step opens the file `tail` below the folder
  // ("\GOLDED\GOLDED.CFG", found regardless of letter case): in such a trial, when the
  // folder has no such file but the source has a regular one, it is copied in first (with
  // its mode; missing folders above it are made for the owner), so that the step edits what
  // it would edit in the real folder. A file that cannot be copied is missing from the
  // trial, and FetchFailure tells why.
  void FetchForStep(std::string_view tail);
  // The files fetched so far, by path below the folder.
  std::vector<std::string> FetchedFiles() const;
  struct FetchProblem {
    std::string path;  // below the source folder
    int error = 0;     // the system's reason
  };
  // The first file that could not be fetched.
  std::optional<FetchProblem> FetchFailure() const;

  // The worker, before anything is written: takes the folder for this installation (made
  // when it is missing; host/point_folder.h), refuses it when another run works in it or
  // it holds a link to a folder, and removes the temporary files that earlier runs, ended
  // before they could clean up, left in it. The reason (Windows-1251) why the installation
  // must not go on; empty when it may.
  std::string Begin();
  // The worker, when its work is over: the folder is free for the next run.
  void End();

  // Asks the installation to stop at its next safe point: before the next archive entry or
  // the next configuration step. What is being written is finished first. Any thread.
  void Interrupt() { interrupted_ = true; }
  // Also asks `check` at each safe point (set before the worker starts): the installation
  // learns of a stop request then without waiting for anyone to call Interrupt.
  void SetStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }
  bool Interrupted() const { return interrupted_ || (stopCheck_ && stopCheck_()); }

  // The worker, as the package is about to be unpacked: when the folder already holds
  // something (and this is no trial), chooses this installation's backup folder, created
  // when the first file is kept. Returns it, or an empty text when nothing is to be kept.
  std::string PrepareBackup();
  // This installation's backup folder; empty when nothing is kept in this installation.
  std::string BackupFolder() const;

  // The worker, for each file the package put in place (its path below the folder as the
  // file system spells it), whether the file it replaced was kept, and whether it replaced
  // a file with the same content. Such a file is the one that was there before: a
  // configuration step that edits it keeps it first, as any file the package did not write.
  void NotePlaced(const std::string& relativePath, bool kept, bool replacedSame = false);
  // Whether the package put the file at `path` in place in this installation.
  bool WrittenByPackage(const std::string& path) const;

  // Before a configuration step replaces the file at `path` with edited content: keeps it
  // in the backup folder, unless nothing is kept in this installation, the package wrote it
  // in this installation, it was kept already or lies outside the folder. False when it
  // should be kept and could not be (the edit must then not go ahead).
  bool KeepBeforeEdit(const std::string& path);

  // At the end of the installation: forgets every kept file that the installation left as
  // it was (the same content, mode and kind: nothing of it would be lost), so that the
  // backup and the summary hold only what changed. A backup left empty goes.
  void DropUnchanged();

  // The files kept so far, by path below the installation folder, in the order they were
  // kept, and their number.
  std::vector<std::string> KeptFiles() const;
  std::size_t KeptCount() const;

 private:
  // The path below the folder for `path`, or nothing when it does not lie below it.
  std::optional<std::string> Relative(const std::string& path) const;

  const Kind kind_;
  Connections connections_;
  std::atomic<bool> interrupted_{false};
  std::function<bool()> stopCheck_;
  mutable std::mutex mutex_;
  host::PointLock lock_;
  std::string folder_;
  std::string standsFor_;
  std::string fetchFrom_;
  std::vector<std::string> fetched_;
  std::optional<FetchProblem> fetchFailure_;
  std::optional<host::BackupFolder> backup_;  // the configuration steps' files; the package's
                                              // are kept by the archive library
  std::set<std::string> placed_;              // by the package, in this installation
  std::set<std::string> written_;             // the same, less the files it replaced with equal ones
  std::set<std::string> edited_;              // by a configuration step, kept before the first edit
  std::vector<std::string> kept_;
};

}  // namespace ps::install
