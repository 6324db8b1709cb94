#include "install/dry_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "app/form.h"
#include "host/backup.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "host/point_folder.h"
#include "host/tempdir.h"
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
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      out[path] = Node{S_ISLNK(st.st_mode), static_cast<unsigned>(st.st_mode & 07777),
                       static_cast<std::uint64_t>(st.st_size)};
    }
  }
}

// A file's bytes, or a link's target.
std::string Content(const std::string& root, const std::string& path, const Node& node) {
  const std::string full = root + "/" + path;
  if (node.link) {
    std::vector<char> target(node.size + 1);
    const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    return n < 0 ? std::string() : std::string(target.data(), static_cast<std::size_t>(n));
  }
  std::string bytes;
  UniqueFd fd(::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string ToUtf8(std::string_view bytes, TextEncoding encoding) {
  return encoding == TextEncoding::Windows1251 ? host::AnsiToUtf8(bytes) : host::OemToUtf8(bytes);
}

std::vector<FileChange> Compare(const std::string& before, const std::string& after,
                                const std::function<bool()>& stop) {
  std::map<std::string, Node> old, now;
  if (UniqueFd dir(::open(before.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid())
    ListTree(dir.get(), "", old);
  if (UniqueFd dir(::open(after.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid())
    ListTree(dir.get(), "", now);

  std::vector<FileChange> changes;
  auto add = [&](const std::string& path, const Node* o, const Node* n) {
    FileChange c;
    c.path = path;
    c.encoding = EncodingOf(path);
    const std::string oldBytes = o ? Content(before, path, *o) : std::string();
    const std::string newBytes = n ? Content(after, path, *n) : std::string();
    c.binary = (o && o->link) || (n && n->link) || oldBytes.find('\0') != std::string::npos ||
               newBytes.find('\0') != std::string::npos;
    if (o) {
      c.oldMode = o->mode;
      c.oldSize = o->size;
    }
    if (n) {
      c.newMode = n->mode;
      c.newSize = n->size;
    }
    if (!o) {
      c.kind = FileChange::Kind::Added;
    } else if (!n) {
      c.kind = FileChange::Kind::Removed;
    } else {
      c.kind = FileChange::Kind::Replaced;
      c.contentChanged = o->link != n->link || oldBytes != newBytes;
      if (!c.contentChanged && o->mode == n->mode) return;
      if (c.contentChanged && !c.binary) {
        c.hunks = LineDiff(oldBytes, newBytes);
        for (auto& hunk : c.hunks) {
          for (auto& line : hunk.lines) line.text = ToUtf8(line.text, c.encoding);
        }
      }
    }
    changes.push_back(std::move(c));
  };
  auto o = old.begin();
  auto n = now.begin();
  while ((o != old.end() || n != now.end()) && !Stopped(stop)) {
    if (n == now.end() || (o != old.end() && o->first < n->first)) {
      add(o->first, &o->second, nullptr);
      ++o;
    } else if (o == old.end() || n->first < o->first) {
      add(n->first, nullptr, &n->second);
      ++n;
    } else {
      add(o->first, &o->second, &n->second);
      ++o;
      ++n;
    }
  }
  return changes;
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
  if (const auto previous = form.Worker()) previous->WaitFor();

  // The copy is named after this process, so that the next dry run can tell the copy of a
  // run that was killed from one still in use, and remove it.
  host::PrivateTempDir::RemoveAbandoned(kTempStem);
  const auto temp = host::PrivateTempDir::Create(std::string(kTempStem) + std::to_string(::getpid()) + "-");
  if (!temp) {
    result.error = std::string("no temporary folder can be made: ") + std::strerror(errno);
    return result;
  }
  const std::string copy = temp->Path() + "/point";
  // The folder is this run's while it is copied and compared: no installation or restore
  // changes it meanwhile. A folder that does not exist yet has nothing to protect.
  host::PointLock lock;
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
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
  if (::stat(real.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      result.error = real + ": not a folder";
      return result;
    }
    const UniqueFd from(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd to;
    if (from.valid() && ::mkdir(copy.c_str(), 0700) == 0)
      to = UniqueFd(::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string error;
    if (!from.valid() || !to.valid()) {
      result.error = real + ": " + std::strerror(errno);
    } else if (!CopyTree(from.get(), to.get(), "", error, stopRequested)) {
      result.error = error == kStopped ? error : "the installation folder cannot be copied: " + error;
    }
    if (to.valid()) ::fchmod(to.get(), st.st_mode & 07777);
    if (!result.error.empty()) {
      if (UniqueFd t(::open(temp->Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); t.valid())
        OpenUp(t.get());
      return result;
    }
  }
  // The copy's name goes into the answers as Windows-1251 text, as if typed.
  const std::string typed = host::TextFromFsPath(copy);
  if (host::FsPath(typed) != copy) {
    result.error = copy + ": the temporary folder's name cannot be typed as an answer";
    return result;
  }

  CountingBoxes counting(boxes);
  {
    app::TForm1 scratch(counting, app::FormOptions{host::ProgramDir()});
    CopyAnswers(form, scratch);
    scratch.InstallDirEdit.SetText(typed);
    const std::string currentDir = host::CurrentDir();
    {
      const auto worker =
          std::make_shared<TUnarc>(scratch, scratch.ArchivePath, nullptr, Installation::Kind::Trial);
      worker->Context().SetStandsFor(real);
      worker->Context().SetStopCheck(stopRequested);
      worker->Start();
      // A stop request reaches the trial installation as it would reach a real one (the
      // stop check above): it stops before its next entry or step, and the copy goes.
      worker->WaitFor();
    }
    // The nodelist step leaves the current directory elsewhere, maybe in the copy.
    host::SetCurrentDir(currentDir);
  }
  result.errorBoxes = counting.Errors();
  result.changes = Compare(real, copy, stopRequested);
  if (Stopped(stopRequested)) {
    result.error = kStopped;
    result.changes.clear();
  }
  if (UniqueFd t(::open(temp->Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); t.valid())
    OpenUp(t.get());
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
