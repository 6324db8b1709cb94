#include "install/dry_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/form.h"
#include "host/backup.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "host/point_folder.h"
#include "host/tempdir.h"
#include "host/unrar.h"
#include "install/package_writer.h"
#include "install/report.h"
#include "install/unarc.h"
#include "settings/settings.h"

namespace ps::install {

using host::rar::UniqueFd;

namespace {

UniqueFd OpenFolder(int dir, const std::string& name) {
  return UniqueFd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

constexpr std::string_view kTempStem = "pointsmith-dry-run-";

bool IsBackups(const std::string& relative) { return relative == host::kBackupFolderName; }

bool Stopped(const std::function<bool()>& stop) { return stop && stop(); }
constexpr const char* kStopped = "stopped";

// What the copy and the comparison leave out: the backups at the top, and the temporary
// files that earlier runs left (the installation removes them; they are no change of its).
bool LeftOut(const std::string& relative, const std::string& name) {
  return IsBackups(relative) || host::IsOurTemporaryName(name);
}

// Copies the folder `from` into the new folder `to` with everything in it (links as links,
// special files left out), each with its mode; the backups at the top are left out. The
// first failure, "path: reason", goes to `error`; a stop request ends it with "stopped".
bool CopyTree(int from, int to, const std::string& relative, std::string& error,
              const std::function<bool()>& stop) {
  for (const std::string& name : host::FolderNames(from)) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    if (LeftOut(path, name)) continue;
    if (Stopped(stop)) {
      error = kStopped;
      return false;
    }
    struct stat st {};
    if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      const UniqueFd source = OpenFolder(from, name);
      UniqueFd target;
      if (source.valid() && ::mkdirat(to, name.c_str(), 0700) == 0) target = OpenFolder(to, name);
      if (!source.valid() || !target.valid()) {
        error = path + ": " + std::strerror(errno);
        return false;
      }
      if (!CopyTree(source.get(), target.get(), path, error, stop)) return false;
      ::fchmod(target.get(), st.st_mode & 07777);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      if (!host::CopyEntryAt(from, name, to, name)) {
        error = path + ": " + std::strerror(errno);
        return false;
      }
    }
  }
  return true;
}

// Lets the owner into every folder below `dir` again, so that the copy can be removed
// whatever modes the installation left.
void OpenUp(int dir) {
  for (const std::string& name : host::FolderNames(dir)) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    ::fchmodat(dir, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
    const UniqueFd sub = OpenFolder(dir, name);
    if (sub.valid()) OpenUp(sub.get());
  }
}

struct Node {
  bool link = false;
  unsigned mode = 0;
  std::uint64_t size = 0;
};

std::optional<Node> NodeOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return std::nullopt;
  return Node{S_ISLNK(st.st_mode), static_cast<unsigned>(st.st_mode & 07777),
              static_cast<std::uint64_t>(st.st_size)};
}

// Every file and link below `dir` (the backups at the top left out), by relative path.
void ListTree(int dir, const std::string& relative, std::map<std::string, Node>& out) {
  for (const std::string& name : host::FolderNames(dir)) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    if (LeftOut(path, name)) continue;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const UniqueFd sub = OpenFolder(dir, name);
      if (sub.valid()) ListTree(sub.get(), path, out);
    } else if (const auto node = NodeOf(st)) {
      out[path] = *node;
    }
  }
}

// The file or link at `path` below `dir`, when there is one.
std::optional<Node> NodeAt(int dir, const std::string& path) {
  struct stat st {};
  if (::fstatat(dir, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return NodeOf(st);
}

UniqueFd OpenFile(int dir, const std::string& path) {
  return UniqueFd(::openat(dir, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// Reads up to `size` bytes, fewer only at the end of the file; false on a read error.
bool ReadFull(int fd, char* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A file's bytes (at most kLineDiffLimit of them are asked for), or a link's target.
std::string Content(int dir, const std::string& path, const Node& node) {
  if (node.link) {
    std::vector<char> target(node.size + 1);
    const ssize_t n = ::readlinkat(dir, path.c_str(), target.data(), target.size());
    return n < 0 ? std::string() : std::string(target.data(), static_cast<std::size_t>(n));
  }
  std::string bytes(static_cast<std::size_t>(node.size), '\0');
  const UniqueFd fd = OpenFile(dir, path);
  std::size_t got = 0;
  if (!fd.valid() || !ReadFull(fd.get(), bytes.data(), bytes.size(), got)) return {};
  bytes.resize(got);
  return bytes;
}

// Whether two files of the same size hold the same bytes, read side by side in blocks, so
// that files of any size are compared in little memory. A file that cannot be read counts
// as different.
bool SameFileBytes(int oldDir, int newDir, const std::string& path) {
  const UniqueFd a = OpenFile(oldDir, path);
  const UniqueFd b = OpenFile(newDir, path);
  if (!a.valid() || !b.valid()) return false;
  std::vector<char> left(1 << 16), right(1 << 16);
  for (;;) {
    std::size_t gotLeft = 0, gotRight = 0;
    if (!ReadFull(a.get(), left.data(), left.size(), gotLeft) ||
        !ReadFull(b.get(), right.data(), right.size(), gotRight) || gotLeft != gotRight)
      return false;
    if (gotLeft == 0) return true;
    if (std::memcmp(left.data(), right.data(), gotLeft) != 0) return false;
  }
}

std::string ToUtf8(std::string_view bytes, TextEncoding encoding) {
  return encoding == TextEncoding::Windows1251 ? host::AnsiToUtf8(bytes) : host::OemToUtf8(bytes);
}

// What the trial changed: every file in the copy against the same path in the real folder
// (which may hold it even where the copy was not given it: a path the trial wrote anew),
// and every file the copy was given that the trial removed.
std::vector<FileChange> Compare(int realDir, int copyDir, const std::set<std::string>& given,
                                const std::function<bool()>& stop) {
  std::map<std::string, Node> now;
  ListTree(copyDir, "", now);
  std::vector<FileChange> changes;
  auto add = [&](const std::string& path, const std::optional<Node>& o, const std::optional<Node>& n) {
    FileChange c;
    c.path = path;
    c.encoding = EncodingOf(path);
    if (o) {
      c.oldMode = o->mode;
      c.oldSize = o->size;
    }
    if (n) {
      c.newMode = n->mode;
      c.newSize = n->size;
    }
    const bool link = (o && o->link) || (n && n->link);
    c.binary = link;
    if (!o || !n) {
      c.kind = o ? FileChange::Kind::Removed : FileChange::Kind::Added;
      changes.push_back(std::move(c));
      return;
    }
    c.kind = FileChange::Kind::Replaced;
    const bool small = o->size <= kLineDiffLimit && n->size <= kLineDiffLimit;
    std::string oldBytes, newBytes;
    if (link || small) {
      oldBytes = Content(realDir, path, *o);
      newBytes = Content(copyDir, path, *n);
      c.contentChanged = o->link != n->link || oldBytes != newBytes;
    } else {
      c.contentChanged = o->size != n->size || !SameFileBytes(realDir, copyDir, path);
    }
    if (!c.contentChanged && o->mode == n->mode) return;
    if (c.contentChanged && !link) {
      if (!small) {
        c.diffOmitted = true;
      } else if (oldBytes.find('\0') != std::string::npos || newBytes.find('\0') != std::string::npos) {
        c.binary = true;
      } else if (!LineDiffWithin(oldBytes, newBytes, c.hunks)) {
        c.diffOmitted = true;
      } else {
        for (auto& hunk : c.hunks) {
          for (auto& line : hunk.lines) line.text = ToUtf8(line.text, c.encoding);
        }
      }
    }
    changes.push_back(std::move(c));
  };
  for (const auto& [path, node] : now) {
    if (Stopped(stop)) return changes;
    add(path, NodeAt(realDir, path), node);
  }
  for (const std::string& path : given) {
    if (now.count(path) == 0) add(path, NodeAt(realDir, path), std::nullopt);
  }
  std::sort(changes.begin(), changes.end(),
            [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
  return changes;
}

// Whether `folder` is the user's home folder itself.
bool IsHomeFolder(const std::string& folder) {
  const std::string home = host::HomeDir();
  struct stat a {
  }, b{};
  return !home.empty() && ::stat(folder.c_str(), &a) == 0 && ::stat(home.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folders below the point that the trial is given whole, as the file system spells
// them: the mailer's folder, where the nodelist batch file runs and the DOS programs keep
// what it reads, and the netmail folder, whose message numbers the letters go on from.
// The files the configuration steps edit are fetched as each step opens them
// (Installation::FetchForStep), and the package's entries replace whole files; the rest of
// the point, however big, is not copied.
std::vector<std::string> GivenFolders(const std::string& real) {
  std::vector<std::string> folders;
  const std::string prefix = real.back() == '/' ? real : real + "/";
  for (const std::string_view tail : {"\\t-mail", "\\echo\\msg"}) {
    const std::string path = host::PackagePath(real, tail);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        path.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string relative = path.substr(path.find_first_not_of('/', prefix.size()));
    // A folder inside one already given comes with it.
    const bool inside = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
      return relative.compare(0, f.size() + 1, f + "/") == 0;
    });
    if (!inside) folders.push_back(relative);
  }
  return folders;
}

// What a file takes on a disk at least: its bytes in whole blocks.
constexpr std::uint64_t kBlock = 4096;
std::uint64_t Blocks(std::uint64_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock + kBlock; }

// Room kept free beyond the estimate, for the temporary files of the editors and DOSBox.
constexpr std::uint64_t kRoomToSpare = std::uint64_t{1} << 20;

// What the folder `relative` below `dir` takes, with everything in it.
std::uint64_t TreeBytes(int dir, const std::string& relative) {
  const UniqueFd folder(::openat(dir, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return 0;
  std::uint64_t bytes = kBlock;
  for (const std::string& name : host::FolderNames(folder.get())) {
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bytes +=
        S_ISDIR(st.st_mode) ? TreeBytes(folder.get(), name) : Blocks(static_cast<std::uint64_t>(st.st_size));
  }
  return bytes;
}

// What the package's entries take unpacked, as its headers say; 0 when they cannot be read
// (the trial then reports why).
std::uint64_t PackageBytes(const std::string& archive) {
  using namespace host::unrar;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_LIST;
  HANDLE handle = RAROpenArchive(&open);
  if (handle == nullptr) return 0;
  std::uint64_t bytes = 0;
  bool passwordGiven = false;
  RARHeaderData header{};
  for (;;) {
    const int read = RARReadHeader(handle, &header);
    if (read == ERAR_MISSING_PASSWORD && !passwordGiven) {
      passwordGiven = true;
      RARSetPasswordUtf8(handle, PackagePasswordFromEnvironment().c_str());
      continue;
    }
    if (read != ERAR_SUCCESS) break;
    bytes += Blocks(std::max(header.UnpSize, header.PackSize));
    if (RARProcessFile(handle, RAR_SKIP, nullptr, nullptr) != ERAR_SUCCESS) break;
  }
  RARCloseArchive(handle);
  return bytes;
}

std::uint64_t FreeBytes(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

bool RanOutOfRoom(int error) { return error == ENOSPC || error == EDQUOT; }

std::string RanOutText(const std::string& tempRoot, const std::string& what) {
  return "the dry run ran out of room in its temporary folder " + tempRoot + " (" + what +
         "), so it cannot tell what the installation would do; free some room there or set TMPDIR to a "
         "folder with more";
}

// Copies the folder `relative` below `from` to the same place below `to`, making the
// folders above it.
bool CopyFolderBelow(int from, int to, const std::string& relative, std::string& error,
                     const std::function<bool()>& stop) {
  const UniqueFd source = host::OpenFolderBelow(from, relative);
  const UniqueFd target = source.valid() ? host::OpenFoldersBelow(to, relative, 0700) : UniqueFd();
  struct stat st {};
  if (!source.valid() || !target.valid() || ::fstat(source.get(), &st) != 0) {
    error = relative + ": " + std::strerror(errno);
    return false;
  }
  if (!CopyTree(source.get(), target.get(), relative, error, stop)) return false;
  ::fchmod(target.get(), st.st_mode & 07777);
  return true;
}

// The file that could not be written for want of room in the temporary folder, with the
// system's reason, when the trial met one.
std::optional<std::string> RoomRanOut(const InstallationSummary& summary,
                                      const std::optional<Installation::FetchProblem>& fetch,
                                      const std::string& copy) {
  auto text = [](const std::string& file, int error) { return file + ": " + std::strerror(error); };
  if (fetch && RanOutOfRoom(fetch->error)) return text(copy + "/" + fetch->path, fetch->error);
  if (summary.unpackProblem && RanOutOfRoom(summary.unpackProblem->error))
    return text(summary.unpackProblem->file, summary.unpackProblem->error);
  for (const StepResult& step : summary.steps) {
    for (const FileProblem& problem : step.problems) {
      if (RanOutOfRoom(problem.error)) return text(problem.file, problem.error);
    }
  }
  for (const LetterResult& letter : summary.letters) {
    if (letter.problem && RanOutOfRoom(letter.problem->error))
      return text(letter.problem->file, letter.problem->error);
  }
  // DOSBox says nothing of why a DOS program could not write: a trial that failed with
  // the temporary folder full is taken to have failed for that.
  const bool failed = !summary.unpackError.empty() ||
                      std::any_of(summary.steps.begin(), summary.steps.end(), [](const StepResult& step) {
                        return step.state == StepState::Failed || step.fellShort;
                      });
  if (failed && FreeBytes(copy) < kRoomToSpare / 16) return text(copy, ENOSPC);
  return std::nullopt;
}

// Passes every box on, counting the error boxes.
class CountingBoxes final : public host::IMessageBoxService {
 public:
  explicit CountingBoxes(host::IMessageBoxService& inner) : inner_(inner) {}
  host::MbResult Show(const host::MessageBoxRequest& request) override {
    if (request.icon == host::MbIcon::Stop) errors_.fetch_add(1);
    return inner_.Show(request);
  }
  int Errors() const { return errors_.load(); }

 private:
  host::IMessageBoxService& inner_;
  std::atomic<int> errors_{0};
};

// Puts every answer of `from` into the same control of `to`, and the wizard's state that
// the installation reads.
void CopyAnswers(const app::TForm1& from, app::TForm1& to) {
  for (const auto& info : settings::SettingTable()) {
    if (const app::TEdit* edit = from.EditFor(info.id)) to.EditFor(info.id)->SetText(edit->Text());
  }
  to.SaverTimeSpin.SetText(from.SaverTimeSpin.Text());
  to.PortCombo.SetItemIndex(from.PortCombo.ItemIndex());
  to.SpeedCombo.SetItemIndex(from.SpeedCombo.ItemIndex());
  to.PortSpeedCombo.SetItemIndex(from.PortSpeedCombo.ItemIndex());
  to.ToneRadio.SetChecked(from.ToneRadio.Checked());
  to.PulseRadio.SetChecked(from.PulseRadio.Checked());
  to.AkaFlag.Set(from.AkaFlag.Get());
  to.LoadedFromFile.Set(from.LoadedFromFile.Get());
  to.SettingsFilePath.Set(from.SettingsFilePath.Get());
  to.ArchivePath = from.ArchivePath;
}

std::string Mode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

}  // namespace

TextEncoding EncodingOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() >= 4) {
    std::string ext(name.substr(name.size() - 4));
    for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (ext == ".ini") return TextEncoding::Windows1251;
  }
  return TextEncoding::Cp866;
}

DryRunResult DryRun(const app::TForm1& form, host::IMessageBoxService& boxes,
                    const std::function<bool()>& stopRequested) {
  DryRunResult result;
  const std::string real = host::InstallFolder(host::FsPath(form.InstallDirEdit.Text()));
  result.installFolder = real;
  if (real.empty()) {
    result.error = "no installation folder";
    return result;
  }
  if (IsHomeFolder(real)) {
    result.error = real +
                   ": this is the home folder itself, which cannot be a point: choose a folder below "
                   "it (such as " +
                   real + (real.back() == '/' ? "" : "/") + "fido-point)";
    return result;
  }
  if (const auto previous = form.Worker()) previous->WaitFor();

  // The copy is named after this process, so that the next dry run can tell the copy of a
  // run that was killed from one still in use, and remove it.
  host::PrivateTempDir::RemoveAbandoned(kTempStem);
  const auto temp = host::PrivateTempDir::Create(std::string(kTempStem) + std::to_string(::getpid()) + "-");
  if (!temp) {
    result.error = std::string("no temporary folder can be made: ") + std::strerror(errno);
    return result;
  }
  const std::string tempRoot = temp->Path().substr(0, temp->Path().rfind('/'));
  const std::string copy = temp->Path() + "/point";
  // Whatever way the dry run ends, the copy can be removed, whatever modes the trial left.
  struct OpenUpAtEnd {
    const std::string& path;
    ~OpenUpAtEnd() {
      if (UniqueFd t(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); t.valid()) OpenUp(t.get());
    }
  } openUp{temp->Path()};

  // The folder is this run's while it is copied and compared: no installation or restore
  // changes it meanwhile. A folder that does not exist yet has nothing to protect.
  host::PointLock lock;
  struct stat st {};
  const bool exists = ::stat(real.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode)) {
    result.error = real + ": not a folder";
    return result;
  }
  if (exists) {
    switch (lock.Lock(real, false)) {
      case host::PointLock::Result::Locked:
        break;
      case host::PointLock::Result::Busy:
        result.error = real +
                       ": another run of Pointsmith (an installation, a dry run or a restore) works in "
                       "this folder now";
        return result;
      case host::PointLock::Result::Failed:
        result.error = real + ": " + std::strerror(errno);
        return result;
    }
    if (const auto link = host::ScanPoint(lock.Folder()).folderLink) {
      result.error = real + "/" + *link +
                     ": a link to a folder elsewhere; the installation refuses a folder that holds one "
                     "(replace the link with the folder itself)";
      return result;
    }
  }

  // Only what the trial needs is copied (see GivenFolders); the room it takes, with the
  // package unpacked beside it, is asked for before anything is written.
  const UniqueFd realDir(exists ? ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  if (exists && !realDir.valid()) {
    result.error = real + ": " + std::strerror(errno);
    return result;
  }
  const std::vector<std::string> folders = exists ? GivenFolders(real) : std::vector<std::string>();
  std::uint64_t needed = kRoomToSpare + PackageBytes(host::FsPath(form.ArchivePath));
  for (const std::string& folder : folders) needed += TreeBytes(realDir.get(), folder);
  if (const std::uint64_t free = FreeBytes(temp->Path()); free < needed) {
    result.error = "not enough room for the dry run in " + tempRoot + ": it needs about " +
                   Megabytes(needed) + ", " + Megabytes(free) +
                   " are free there (set TMPDIR to a folder with more room; only the folders the "
                   "installation works in are copied, not the whole point)";
    return result;
  }
  if (::mkdir(copy.c_str(), 0700) != 0) {
    result.error = copy + ": " + std::strerror(errno);
    return result;
  }
  const UniqueFd copyDir(::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!copyDir.valid()) {
    result.error = copy + ": " + std::strerror(errno);
    return result;
  }
  for (const std::string& folder : folders) {
    std::string error;
    if (!CopyFolderBelow(realDir.get(), copyDir.get(), folder, error, stopRequested)) {
      result.error = error == kStopped     ? error
                     : RanOutOfRoom(errno) ? RanOutText(tempRoot, copy + "/" + error)
                                           : "the installation folder cannot be copied: " + error;
      return result;
    }
  }
  if (exists) ::fchmod(copyDir.get(), st.st_mode & 07777);
  std::set<std::string> given;
  {
    std::map<std::string, Node> listed;
    ListTree(copyDir.get(), "", listed);
    for (const auto& entry : listed) given.insert(entry.first);
  }

  // The copy's name goes into the answers as Windows-1251 text, as if typed.
  const std::string typed = host::TextFromFsPath(copy);
  if (host::FsPath(typed) != copy) {
    result.error = copy + ": the temporary folder's name cannot be typed as an answer";
    return result;
  }

  CountingBoxes counting(boxes);
  std::optional<std::string> ranOut;
  {
    app::TForm1 scratch(counting, app::FormOptions{host::ProgramDir()});
    CopyAnswers(form, scratch);
    scratch.InstallDirEdit.SetText(typed);
    const std::string currentDir = host::CurrentDir();
    {
      const auto worker =
          std::make_shared<TUnarc>(scratch, scratch.ArchivePath, nullptr, Installation::Kind::Trial);
      worker->Context().SetStandsFor(real);
      if (exists) worker->Context().SetFetchFrom(real);
      worker->Context().SetStopCheck(stopRequested);
      worker->Start();
      // A stop request reaches the trial installation as it would reach a real one (the
      // stop check above): it stops before its next entry or step, and the copy goes.
      worker->WaitFor();
      for (const std::string& path : worker->Context().FetchedFiles()) given.insert(path);
      ranOut = RoomRanOut(worker->Log().Summary(), worker->Context().FetchFailure(), copy);
    }
    // The nodelist step leaves the current directory elsewhere, maybe in the copy.
    host::SetCurrentDir(currentDir);
  }
  result.errorBoxes = counting.Errors();
  if (ranOut) {
    // What failed for want of room in the temporary folder tells nothing of the installation.
    result.error = RanOutText(tempRoot, *ranOut);
    return result;
  }
  // Into a new folder everything is new: no descriptor finds nothing below it.
  result.changes = Compare(realDir.valid() ? realDir.get() : -1, copyDir.get(), given, stopRequested);
  if (Stopped(stopRequested)) {
    result.error = kStopped;
    result.changes.clear();
  }
  return result;
}

std::size_t DryRunResult::Count(FileChange::Kind kind) const {
  return static_cast<std::size_t>(
      std::count_if(changes.begin(), changes.end(), [kind](const FileChange& c) { return c.kind == kind; }));
}

std::string FormatFileDiff(const FileChange& c) {
  if (c.kind != FileChange::Kind::Replaced || !c.contentChanged) return {};
  // Names as the package gave them may hold line breaks and escape sequences: shown escaped.
  const std::string path = Printable(c.path);
  if (c.binary) return "Binary file " + path + " differs\n";
  if (c.diffOmitted) return "Files a/" + path + " and b/" + path + " differ\n";
  return "--- a/" + path + "\n+++ b/" + path + "\n" + FormatHunks(c.hunks);
}

std::string FormatDryRun(const DryRunResult& result) {
  if (!result.Ran()) return "dry run: " + result.error + "\n";
  const std::size_t added = result.Count(FileChange::Kind::Added);
  const std::size_t replaced = result.Count(FileChange::Kind::Replaced);
  const std::size_t removed = result.Count(FileChange::Kind::Removed);
  std::string out = "dry run: the installation into " + Printable(result.installFolder) + " would ";
  if (result.changes.empty()) {
    out += "change nothing\n";
  } else {
    out += "add " + std::to_string(added) + ", replace " + std::to_string(replaced) + " and remove " +
           std::to_string(removed) + " files\n";
  }
  for (const auto& c : result.changes) {
    switch (c.kind) {
      case FileChange::Kind::Added:
        out += "new file: " + Printable(c.path) + "\n";
        break;
      case FileChange::Kind::Removed:
        out += "removed: " + Printable(c.path) + "\n";
        break;
      case FileChange::Kind::Replaced:
        out += "replaced: " + Printable(c.path);
        if (c.oldMode != c.newMode) out += " (mode " + Mode(c.oldMode) + " -> " + Mode(c.newMode) + ")";
        out += "\n";
        break;
    }
  }
  for (const auto& c : result.changes) out += FormatFileDiff(c);
  if (result.errorBoxes > 0) {
    out += "dry run: the installation would report " + std::to_string(result.errorBoxes) +
           " error(s), shown above\n";
  }
  out += "dry run: nothing was changed in " + Printable(result.installFolder) + "\n";
  return out;
}

}  // namespace ps::install
