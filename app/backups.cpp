/*
 * Lists the backups kept in the installation folder that the form's install-dir box names, labels
 * each with its time and file count, and puts one back after a yes/no question. BackupsOf turns
 * the box's text into a folder through host::InstallFolder, takes the backups from
 * install::ListBackups, counts each one's files and reverses that order. RestoreBackupCmd asks
 * first, then calls install::RestoreBackup and reports in one box: the whole error, the count with
 * a line per failed file, or the count alone. InstallationRunning looks only at the form's last
 * worker.
 */
#include "app/backups.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/form.h"
#include "app/plural.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "install/restore.h"
#include "install/unarc.h"

namespace ps::app {

namespace {

using host::A;

// "2026-12-13_10-15-42" as "13.12.2026 10:15:42", and a later backup of the same second,
// "2026-12-13_10-15-42-2", as "13.12.2026 10:15:42 (2)"; any other name as it is.
std::string WhenMade(const std::string& name) {
  // Only the separator positions of yyyy-mm-dd_hh-mm-ss are checked, not the digits; a longer name
  // counts only with '-' at index 19. For example, "2026-12-13_10-15-42-2" is 21 characters with
  // '-' at 19.
  const bool dated = name.size() >= 19 && name[4] == '-' && name[7] == '-' && name[10] == '_' &&
                     name[13] == '-' && name[16] == '-' && (name.size() == 19 || name[19] == '-');
  if (!dated) return host::TextFromFsPath(name);
  std::string when = name.substr(8, 2) + "." + name.substr(5, 2) + "." + name.substr(0, 4) + " " +
                     name.substr(11, 2) + ":" + name.substr(14, 2) + ":" + name.substr(17, 2);
  // Only a name longer than 20 gets a suffix, so "…-42-" (exactly 20 characters) shows no "()";
  // "…-42-2" gives substr(20) = "2", hence " (2)".
  if (name.size() > 20) when += " (" + host::TextFromFsPath(name.substr(20)) + ")";
  return when;
}

// The files (and links) a backup folder holds.
std::size_t CountFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::size_t files = 0;
  std::error_code ec;
  // The error_code overloads end the walk at the first error instead of throwing, and the files
  // counted so far are returned.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status counts a link as itself and does not follow it, so a link to a folder is one
    // file, not its contents.
    const auto status = it->symlink_status(ec);
    if (!ec && (fs::is_regular_file(status) || fs::is_symlink(status))) ++files;
  }
  return files;
}

std::string FilesText(std::size_t n) {
  return CountText(static_cast<long long>(n), "файл", "файла", "файлов");
}

}  // namespace

std::vector<BackupChoice> BackupsOf(const TForm1& form) {
  // An empty result from InstallFolder (no such folder) gives an empty list without listing
  // anything.
  const std::string folder = host::InstallFolder(host::FsPath(form.InstallDirEdit.Text()));
  std::vector<BackupChoice> choices;
  if (folder.empty()) return choices;
  for (const std::string& backup : install::ListBackups(folder)) {
    BackupChoice choice;
    choice.folder = backup;
    choice.files = CountFiles(backup);
    choice.label =
        WhenMade(std::filesystem::path(backup).filename().string()) + ", " + FilesText(choice.files);
    choices.push_back(std::move(choice));
  }
  std::reverse(choices.begin(), choices.end());
  return choices;
}

bool InstallationRunning(const TForm1& form) {
  const auto worker = form.Worker();
  // No worker yet, or one not started, or one already finished: false.
  return worker && worker->Started() && !worker->Finished();
}

bool RestoreBackupCmd(TForm1& form, const BackupChoice& backup) {
  const std::string installFolder = install::InstallFolderOfBackup(backup.folder);
  const std::string when = WhenMade(std::filesystem::path(backup.folder).filename().string());
  const host::MessageBoxRequest question{
      A("Вернуть в каталог ") + host::TextFromFsPath(installFolder) + A(" файлы, сохраненные ") + when +
          A(" (") + FilesText(backup.files) +
          A(")?\n\nОни заменят файлы с теми же именами. Другие файлы каталога не изменятся."),
      A("Восстановление файлов"), host::MbIcon::Question, host::MbButtons::YesNo, true};
  // Any answer other than Yes returns false before a file is touched.
  if (form.Boxes().Show(question) != host::MbResult::Yes) return false;

  const install::RestoreResult result = install::RestoreBackup(backup.folder);
  // A non-empty error means nothing was restored; the UTF-8 text is converted to Windows-1251 for
  // the box.
  if (!result.error.empty()) {
    form.Boxes().Show(host::ErrorBox(A("Файлы не восстановлены: ") + host::Utf8ToAnsi(result.error)));
    return false;
  }
  std::size_t restored = 0;
  std::string failures;
  // Each failed file adds its own line, path then error, to the list shown after "Не удалось
  // вернуть:".
  for (const auto& file : result.files) {
    if (file.ok) {
      ++restored;
    } else {
      failures += "\n" + host::TextFromFsPath(file.path) + ": " + host::Utf8ToAnsi(file.error);
    }
  }
  // After "из" the noun takes the genitive: из 1 файла, из 3 файлов, из 21 файла.
  const std::string count =
      A("Восстановлено ") + std::to_string(restored) + A(" из ") +
      CountText(static_cast<long long>(result.files.size()), "файла", "файлов", "файлов") +
      A(" в каталоге ") + host::TextFromFsPath(result.installFolder) + ".";
  // On failure the error box carries the count followed by the per-file lines, and false is
  // returned.
  if (!result.Ok()) {
    form.Boxes().Show(host::ErrorBox(count + A("\nНе удалось вернуть:") + failures));
    return false;
  }
  form.Boxes().Show(host::MessageBoxRequest{count, A("Восстановление файлов"), host::MbIcon::Information,
                                            host::MbButtons::Ok, true});
  return true;
}

}  // namespace ps::app
