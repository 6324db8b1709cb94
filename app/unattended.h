#pragma once
// The unattended installation: the wizard's form model and worker driven by command-line
// options instead of a window. The options give the answers; every message box is answered
// from them and printed on the error stream, and the progress of the installation shows
// there too.
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"

namespace ps::app {

struct UnattendedOptions {
  bool help = false;
  bool version = false;                     // --version
  std::optional<std::string> settingsFile;  // --settings FILE
  std::optional<std::string> archive;       // --archive FILE
  // --set Section/Key=VALUE, in the order given; values as Windows-1251 text.
  std::vector<std::pair<settings::SettingId, std::string>> values;
  bool aka = false;                    // --aka: OK to the additional-address question
  bool letterAuthor = false;           // --letter-author: OK to the letter to the author
  bool letterBoss = false;             // --letter-boss: OK to the file request to the boss
  bool saveSettings = false;           // --save-settings: Yes to the save question
  bool strict = false;                 // --strict: a warning hint stops before anything is written
  bool dryRun = false;                 // --dry-run: show what the installation would change, change nothing
  std::optional<std::string> restore;  // --restore BACKUP_FOLDER: put the kept files back
};

// The options, or the reason (UTF-8) why they cannot be used.
struct ParsedOptions {
  std::optional<UnattendedOptions> options;
  std::string error;
};
ParsedOptions ParseUnattendedOptions(const std::vector<std::string>& args);

// What --help prints (UTF-8).
std::string UnattendedUsage();

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;  // an error was reported (an error box was shown)
// The options (or the --settings file) could not be used, or --strict found a warning.
inline constexpr int kExitBadOption = 2;

struct UnattendedIo {
  std::ostream& out;       // --help, the dry run's report, what was kept or restored
  std::ostream& err;       // message boxes, progress and the program's own complaints
  bool terminal = false;   // err is a terminal: a progress bar instead of lines
  std::string programDir;  // where DATA.KIT is looked for; with a trailing '/'
};

// Parses `args` (without the program name), installs, and returns the exit status.
int RunUnattended(const std::vector<std::string>& args, const UnattendedIo& io);

}  // namespace ps::app
