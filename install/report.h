#pragma once
// What an installation did, for the summary at its end: the unpacking, each configuration
// step with the files that failed and why, the letters written and where the settings went.
//
// InstallationLog is the record the installation's parts report to while they work. It
// knows nothing of the worker or the window: the configuration file editor, the message
// writer and the steps get a pointer to it, the worker owns it, and both front ends read
// the finished InstallationSummary and show its SummaryLines. Safe to use from any thread.
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ps::install {

// The configuration sequence's steps, as the installation page's step labels count them.
inline constexpr std::size_t kSummaryStepCount = 9;

// A file that could not be used. `file` is the path as the file system spells it. `error`
// is the system's error number; 0 when the reason is the program's own, which `reason`
// (Windows-1251) then tells.
struct FileProblem {
  std::string file;
  int error = 0;
  std::string reason;
  bool operator==(const FileProblem&) const = default;
};

enum class StepState { NotRun, Running, Done, Failed };

struct StepResult {
  StepState state = StepState::NotRun;
  std::vector<FileProblem> problems;  // in the order they happened
  std::vector<std::string> notes;     // what else the step has to tell (Windows-1251)
  // The step did its part but what it ran did not succeed (a batch file that ended with
  // an errorlevel): the summary counts it as failed although no error box was shown.
  bool fellShort = false;
};

// One of the letters the installation leaves.
struct LetterResult {
  std::string description;             // what the letter is (Windows-1251)
  std::string file;                    // the message file written (file system spelling)
  std::optional<FileProblem> problem;  // set when it could not be written
};

enum class SettingsSave { NotAsked, Declined, Saved, Failed };

struct InstallationSummary {
  // The worker's work is over: the configuration sequence ran to its end, or the package
  // could not be opened. False while it runs, and for a worker that was stopped.
  bool ended = false;
  std::string installDir;  // the installation's folder (file system spelling)

  // Unpacking.
  bool archiveOpened = false;
  int entries = 0;          // counted by the list pass
  int extracted = 0;        // written by the extract pass
  std::string unpackError;  // the message shown for a failed open, entry or header; Windows-1251
  std::string failedEntry;  // the entry being unpacked when it failed; Windows-1251
  // Why the failed entry could not be written, when the file system or its name is the
  // reason: the file or folder concerned (the installation folder itself when it could not
  // be made) and the system's error, or the program's own reason.
  std::optional<FileProblem> unpackProblem;

  std::array<StepResult, kSummaryStepCount> steps{};
  std::vector<LetterResult> letters;

  SettingsSave settings = SettingsSave::NotAsked;
  std::string settingsFile;     // the settings file in use (file system spelling)
  std::string settingsError;    // why it could not be saved; Windows-1251
  int settingsErrorNumber = 0;  // the system's reason for that, when known

  // The files this installation changed and kept first (paths below the installation
  // folder, file system spelling), and the backup folder that holds them; none for a new
  // or empty folder.
  std::string backupFolder;
  std::vector<std::string> keptFiles;
};

class InstallationLog {
 public:
  void SetInstallDir(std::string dir);
  void ArchiveOpened();
  void Unpacked(int entries, int extracted);
  void UnpackFailed(std::string message, std::string entry = {},
                    std::optional<FileProblem> problem = std::nullopt);

  // The step (0-based, in the order of the step labels) runs now; the problems reported
  // until it ends belong to it.
  void StepStarted(std::size_t step);
  void StepEnded(std::size_t step, bool ok);

  // A file the running step could not use: the system's error number, or 0 and the
  // program's own reason. The same problem reported twice is kept once.
  void FileFailed(std::string file, int error, std::string reason = {});
  // A line the running step adds below its problems in the summary (Windows-1251).
  void StepNote(std::string line);
  // The running step will be counted as failed whatever it returns (StepResult::fellShort).
  void StepFellShort();

  void LetterWritten(std::string description, std::string file);
  void LetterNotWritten(std::string description, FileProblem problem);

  void SettingsSaved(std::string file);
  void SettingsDeclined(std::string file);
  void SettingsNotSaved(std::string file, std::string error, int errorNumber = 0);

  // What the installation kept before changing it, and where (see InstallationSummary).
  void FilesKept(std::string backupFolder, std::vector<std::string> files);

  // The worker's work is over (see InstallationSummary::ended).
  void End();
  // Everything is forgotten: a new installation begins.
  void Reset();

  InstallationSummary Summary() const;

 private:
  mutable std::mutex mutex_;
  InstallationSummary summary_;
  std::optional<std::size_t> running_;
};

// How a summary line is marked: a part that worked, one that failed, one that did not run,
// a fact, or a detail of the line above it.
enum class SummaryMark { Done, Failed, NotRun, Info, Detail };

struct SummaryLine {
  SummaryMark mark = SummaryMark::Info;
  std::string text;  // Windows-1251
  bool operator==(const SummaryLine&) const = default;
};

// The summary as lines, as both front ends show it. `stepCaptions` names the steps (the
// step labels' captions, Windows-1251). An error number is told in the system's words
// (see ErrorText).
std::vector<SummaryLine> SummaryLines(const InstallationSummary& summary,
                                      const std::array<std::string, kSummaryStepCount>& stepCaptions);

// The mark as a character (UTF-8): ✓, ✗, – or nothing.
std::string MarkSymbol(SummaryMark mark);

// The lines as plain text, one per line, each with its mark (UTF-8). Control characters in
// a line (of a name from the package, say) are shown escaped, see Printable.
std::string SummaryText(const std::vector<SummaryLine>& lines);

// UTF-8 text, a file name for instance, made safe to print as (part of) one line of a
// terminal or a log: control characters (C0, DEL and C1, which hold line breaks and the
// start of escape sequences) and bytes that are no UTF-8 become \xNN, so that no name can
// end a line early or move the cursor.
std::string Printable(std::string_view utf8);

// The system's words for an error number (Windows-1251): Russian, as the rest of the
// summary, for the errors that files and folders give; other numbers as the C library
// words them in the process's locale.
std::string ErrorText(int error);

}  // namespace ps::install
