#pragma once
// The backups an installation over an existing point leaves in its folder
// (<installation>/.pointsmith-backup/<date>_<time>), as the window offers them: which ones
// the installation folder of the answers holds, and putting one back after asking. Texts
// are Windows-1251, like every text of the form.
#include <cstddef>
#include <string>
#include <vector>

namespace ps::app {

class TForm1;

struct BackupChoice {
  std::string folder;  // the backup folder (file system spelling)
  std::string label;   // when it was made and how many files it holds: "13.12.2026 10:15:42, 3 файла"
  std::size_t files = 0;
};

// The backups in the installation folder the answers name, newest first; none when the
// folder does not exist or holds none.
std::vector<BackupChoice> BackupsOf(const TForm1& form);

// An installation started from the form has not ended yet.
bool InstallationRunning(const TForm1& form);

// Asks through the form's message boxes whether the files of `backup` are to go back into
// the installation folder; if so puts every one back (nothing else in the folder changes)
// and tells the outcome in a box. True when every file went back.
bool RestoreBackupCmd(TForm1& form, const BackupChoice& backup);

}  // namespace ps::app
