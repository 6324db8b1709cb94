#include "app/unattended.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>

#include "app/form.h"
#include "app/hints.h"
#include "app/version.h"
#include "host/codepage.h"
#include "host/dosbox.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "host/stop_signals.h"
#include "install/dry_run.h"
#include "install/events.h"
#include "install/point_programs.h"
#include "install/restore.h"
#include "install/unarc.h"
#include "settings/load_save.h"

namespace ps::app {

using settings::SettingId;

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

std::optional<SettingId> FindSetting(std::string_view name) {
  const auto slash = name.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto section = name.substr(0, slash);
  const auto key = name.substr(slash + 1);
  for (const auto& info : settings::SettingTable()) {
    if (EqualNoCase(info.section, section) && EqualNoCase(info.key, key)) return info.id;
  }
  return std::nullopt;
}

std::string SettingName(SettingId id) {
  const auto& info = settings::Info(id);
  return std::string(info.section) + "/" + std::string(info.key);
}

// The wizard page that holds a setting's control.
int PageOf(SettingId id) {
  const int i = static_cast<int>(id);
  if (id == SettingId::MainInstallDir) return 2;
  if (i <= static_cast<int>(SettingId::PointNetName)) return 3;
  if (i <= static_cast<int>(SettingId::PointFinishText)) return 4;
  if (i <= static_cast<int>(SettingId::BossFreqTime)) return 5;
  if (i <= static_cast<int>(SettingId::BossFEchoPas)) return 6;
  if (i <= static_cast<int>(SettingId::ModemPrefix)) return 7;
  return 8;
}

int FindItem(const TComboBox& combo, const std::string& text) {
  const auto items = combo.Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (EqualNoCase(items[i], text)) return static_cast<int>(i);
  }
  return -1;
}

std::string ItemList(const TComboBox& combo) {
  std::string list;
  for (const auto& item : combo.Items()) list += (list.empty() ? "" : ", ") + host::AnsiToUtf8(item);
  return list;
}

// Puts a value into its setting's control as the user would: typing into an edit box,
// choosing a list entry or a radio button. The error (UTF-8) when the control cannot take
// the value.
std::optional<std::string> PutSetting(TForm1& form, SettingId id, const std::string& value) {
  switch (id) {
    case SettingId::PointSaverTime:
      form.SaverTimeSpin.SetText(value);
      return std::nullopt;
    case SettingId::ModemPort: {
      int port = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      const int count = static_cast<int>(form.PortCombo.Items().size());
      if (ec != std::errc() || end != value.data() + value.size() || value.empty() || port < 1 ||
          port > count) {
        return "Modem/Port must be a port number from 1 to " + std::to_string(count);
      }
      form.PortCombo.SetItemIndex(port - 1);
      return std::nullopt;
    }
    case SettingId::ModemSpeed:
    case SettingId::ModemPortSpeed: {
      TComboBox& combo = id == SettingId::ModemSpeed ? form.SpeedCombo : form.PortSpeedCombo;
      const int index = FindItem(combo, value);
      if (index < 0) return SettingName(id) + " must be one of " + ItemList(combo);
      combo.SetItemIndex(index);
      return std::nullopt;
    }
    case SettingId::ModemPrefix:
      if (value != "T" && value != "P") return "Modem/Prefix must be T (tone) or P (pulse)";
      form.ToneRadio.SetChecked(value == "T");
      form.PulseRadio.SetChecked(value != "T");
      return std::nullopt;
    default:
      form.EditFor(id)->SetText(value);
      if (id == SettingId::AkaPointAddr) form.AkaPointAddrChange();
      return std::nullopt;
  }
}

// The error stream, shared by the worker's message boxes and the main thread's progress.
class Console {
 public:
  Console(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

  bool Terminal() const { return terminal_; }

  // A line of its own; on a terminal the progress bar is cleared first and redrawn later.
  void Line(const std::string& utf8) {
    std::lock_guard l(mutex_);
    if (barShown_) err_ << "\r\x1b[K";
    barShown_ = false;
    err_ << utf8 << '\n' << std::flush;
  }

  // The progress bar (terminal only): one line rewritten in place.
  void Bar(const std::string& utf8) {
    std::lock_guard l(mutex_);
    err_ << '\r' << utf8 << "\x1b[K" << std::flush;
    barShown_ = true;
  }

  void EndBar() {
    std::lock_guard l(mutex_);
    if (barShown_) err_ << '\n' << std::flush;
    barShown_ = false;
  }

 private:
  std::mutex mutex_;
  std::ostream& err_;
  bool terminal_;
  bool barShown_ = false;
};

// Control characters and quotes shown so that a box stays on one line.
std::string Quoted(const std::string& ansi) {
  std::string out = "\"";
  for (const char c : host::AnsiToUtf8(ansi)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* AnswerName(host::MbResult r) {
  switch (r) {
    case host::MbResult::Ok:
      return "OK";
    case host::MbResult::Cancel:
      return "Cancel";
    case host::MbResult::Yes:
      return "Yes";
    case host::MbResult::No:
      return "No";
  }
  return "?";
}

// Shows what the installation page shows, as the worker tells it: the entry being unpacked
// against the count, the step being configured, the status line. Every change is told on
// the worker's thread at the moment it happens, so each entry and each step is printed
// once, in its place among the message boxes.
class ProgressView final : public install::InstallationEvents {
 public:
  explicit ProgressView(Console& console) : console_(console) {}

  void TargetShown(const std::string& caption) override { console_.Line("target " + Quoted(caption)); }

  void StatusShown(const std::string& caption, int position, int max) override {
    if (console_.Terminal()) {
      console_.Bar(BarText(caption, position, max));
    } else {
      console_.Line("[" + std::to_string(position) + "/" + std::to_string(max) + "] " +
                    install::Printable(host::AnsiToUtf8(caption)));
    }
  }

  void StepStarted(const std::string& caption) override { console_.Line("step " + Quoted(caption)); }

  void End() { console_.EndBar(); }

 private:
  static std::string BarText(const std::string& status, int position, int max) {
    constexpr int kWidth = 30;
    const int filled = max > 0 ? std::clamp(position * kWidth / max, 0, kWidth) : 0;
    std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " +
                       std::to_string(position) + "/" + std::to_string(max) + " ";
    // Keep the bar on one line of an ordinary terminal: cut the status, by characters.
    const std::string utf8 = install::Printable(host::AnsiToUtf8(status));
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const auto u = static_cast<unsigned char>(utf8[i]);
      if ((u & 0xC0) != 0x80 && ++chars > 40) break;
      text += utf8[i];
    }
    return text;
  }

  Console& console_;
};

// Answers every box from the options and prints it as one line.
class UnattendedBoxes final : public host::IMessageBoxService {
 public:
  UnattendedBoxes(const UnattendedOptions& options, Console& console)
      : options_(options), console_(console) {}

  host::MbResult Show(const host::MessageBoxRequest& request) override {
    const host::MbResult answer = Answer(request);
    if (request.icon == host::MbIcon::Stop) errors_.fetch_add(1);
    console_.Line("box " + Quoted(request.caption) + ": " + Quoted(request.text) + " -> " +
                  AnswerName(answer));
    return answer;
  }

  int Errors() const { return errors_.load(); }

 private:
  host::MbResult Answer(const host::MessageBoxRequest& request) const {
    using host::MbButtons;
    using host::MbResult;
    if (request.buttons == MbButtons::Ok) return MbResult::Ok;
    bool agree = false;
    if (request.text == host::A("Произвести настройку дополнительного\nадреса?")) {
      agree = options_.aka;
    } else if (request.text == host::A("Отправить Ваши данные автору?")) {
      agree = options_.letterAuthor;
    } else if (request.text == host::A("Создать письмо вашему боссу?")) {
      agree = options_.letterBoss;
    } else if (request.text == host::A("Вы желаете сохранить файл настроек?")) {
      agree = options_.saveSettings;
    }
    if (request.buttons == MbButtons::YesNo) return agree ? MbResult::Yes : MbResult::No;
    return agree ? MbResult::Ok : MbResult::Cancel;
  }

  const UnattendedOptions& options_;
  Console& console_;
  std::atomic<int> errors_{0};
};

int VisiblePage(const TForm1& form) {
  for (int p = 1; p <= kPageCount; ++p) {
    if (form.Pages[static_cast<std::size_t>(p - 1)].Visible()) return p;
  }
  return 0;
}

// Prints the hints on the answers the installation uses, as the review page shows them.
// False when `strict` and one of them is a warning.
bool ReportHints(const TForm1& form, Console& console, bool strict) {
  const auto hints = CheckAnswers(CurrentAnswers(form), form.AkaFlag.Get());
  for (const Hint& h : hints) {
    console.Line("hint " + SettingName(h.setting) + ": " +
                 (h.severity == HintSeverity::Warning ? "warning: " : "note: ") + host::AnsiToUtf8(h.text));
  }
  return !strict || CountHints(hints).warnings == 0;
}

// What the installation kept, and how to put it back: nothing when nothing was kept.
void ReportKept(const install::Installation& installation, std::ostream& out) {
  const auto kept = installation.KeptFiles();
  if (kept.empty()) return;
  // The names come from the package and the folder: shown escaped, they cannot forge a line.
  const std::string folder = install::Printable(installation.BackupFolder());
  std::string list;
  for (const auto& path : kept) list += (list.empty() ? "" : ", ") + install::Printable(path);
  out << "kept " << kept.size() << (kept.size() == 1 ? " file" : " files") << " in " << folder << " (" << list
      << ")\n"
      << "restore them with: pointsmith-unattended --restore " << folder << "\n"
      << std::flush;
}

// How to start the point's mailer and editor in DOSBox, with the point's DOSBOX.CONF.
void ReportPointPrograms(const std::string& installDir, std::ostream& out) {
  if (installDir.empty() || !host::IsRegularFile(installDir + "/" + std::string(install::kDosBoxConfName)))
    return;
  const std::string found = host::FindDosBox();
  out << "start the point's programs in DOSBox with:\n";
  for (const auto& program : install::PointPrograms(installDir)) {
    if (program.path.empty()) {
      out << "  " << program.name << ": not in this point (" << program.folder << "/" << program.file
          << ")\n";
    } else {
      out << "  " << program.name << ": "
          << install::Printable(install::ShellCommand(
                 install::LaunchArguments(program, installDir, found.empty() ? "dosbox" : found)))
          << "\n";
    }
  }
  if (found.empty()) out << "  (DOSBox is not installed: " << host::kDosBoxInstallCommand << ")\n";
  out << std::flush;
}

// Why `path` cannot be read as a file given by an option, or nothing when it is a regular
// file. A FIFO would hold the program forever, a device or a folder holds no answers.
std::optional<std::string> NotAFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? std::string("no such file") : std::string(std::strerror(errno));
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  if (S_ISFIFO(st.st_mode)) return "is a FIFO (named pipe), not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a regular file";
  if (S_ISSOCK(st.st_mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

// The exit status of a run stopped by `signal`, as a shell reports a program it ended.
int ExitStatusForSignal(int signal) { return 128 + signal; }

// After an interrupted run: what happened, and where the kept files are.
int ReportInterrupted(int signal, const install::Installation* installation, const UnattendedIo& io) {
  io.err << "pointsmith-unattended: stopped by " << host::SignalName(signal);
  if (installation == nullptr) {
    io.err << " before the installation began; nothing was installed\n";
  } else {
    io.err << ": the file being written was finished and no further step was started; the summary tells "
              "what was done";
    if (installation->KeptCount() > 0)
      io.err << "; the files it changed are kept in " << installation->BackupFolder();
    io.err << "\n";
  }
  io.err << std::flush;
  return ExitStatusForSignal(signal);
}

int Restore(const std::string& folder, const UnattendedIo& io) {
  const install::RestoreResult result = install::RestoreBackup(folder);
  if (!result.error.empty()) {
    io.err << "pointsmith-unattended: --restore " << result.error << "\n";
    return kExitError;
  }
  std::size_t restored = 0;
  for (const auto& file : result.files) {
    if (file.ok) {
      ++restored;
      io.out << "restored " << install::Printable(file.path) << "\n";
    } else {
      io.err << "pointsmith-unattended: --restore: " << install::Printable(file.path)
             << " could not be put back: " << file.error << "\n";
    }
  }
  io.out << "restored " << restored << (restored == 1 ? " file" : " files") << " of " << result.files.size()
         << " from " << install::Printable(folder) << " into " << install::Printable(result.installFolder)
         << "\n"
         << std::flush;
  return result.Ok() ? kExitOk : kExitError;
}

}  // namespace

ParsedOptions ParseUnattendedOptions(const std::vector<std::string>& args) {
  UnattendedOptions o;
  auto fail = [](std::string why) { return ParsedOptions{std::nullopt, std::move(why)}; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--aka") {
      o.aka = true;
    } else if (a == "--letter-author") {
      o.letterAuthor = true;
    } else if (a == "--letter-boss") {
      o.letterBoss = true;
    } else if (a == "--save-settings") {
      o.saveSettings = true;
    } else if (a == "--strict") {
      o.strict = true;
    } else if (a == "--dry-run") {
      o.dryRun = true;
    } else if (a == "--restore") {
      std::string folder;
      if (!value(folder) || folder.empty()) return fail("--restore needs a backup folder");
      o.restore = folder;
    } else if (a == "--settings" || a == "--archive") {
      std::string file;
      if (!value(file) || file.empty()) return fail(a + " needs a file name");
      (a == "--settings" ? o.settingsFile : o.archive) = file;
    } else if (a == "--set") {
      std::string assignment;
      if (!value(assignment)) return fail("--set needs Section/Key=VALUE");
      const auto eq = assignment.find('=');
      if (eq == std::string::npos) return fail("--set " + assignment + ": expected Section/Key=VALUE");
      const auto id = FindSetting(std::string_view(assignment).substr(0, eq));
      if (!id) return fail("--set " + assignment + ": no such setting " + assignment.substr(0, eq));
      const std::string text = assignment.substr(eq + 1);
      // A value must stay one line of the settings file.
      if (text.find_first_of("\r\n") != std::string::npos) {
        return fail("--set " + assignment.substr(0, eq) + ": the value must not hold a line break");
      }
      std::string answer = host::Utf8ToAnsi(text);
      // The installation folder is named as the file system spells it. A name Windows-1251
      // cannot hold is taken as the drive path of a folder in the home folder, where it is
      // one; otherwise it is refused, as its text would lead to another folder.
      if (*id == settings::SettingId::MainInstallDir && host::FsPath(answer) != text) {
        const auto held = host::AnswerTextFromFsPath(host::InstallFolder(text));
        if (!held) {
          return fail(
              "--set " + assignment.substr(0, eq) + ": the folder " + text +
              " cannot be named in Windows-1251, the settings' code page; choose a folder in the home "
              "folder or one whose name it can hold");
        }
        answer = *held;
      }
      o.values.emplace_back(*id, std::move(answer));
    } else {
      return fail("unknown option " + a);
    }
  }
  if (o.restore && (o.dryRun || o.settingsFile || o.archive || !o.values.empty() || o.aka || o.letterAuthor ||
                    o.letterBoss || o.saveSettings || o.strict)) {
    return fail("--restore takes no other option");
  }
  return ParsedOptions{std::move(o), {}};
}

std::string UnattendedUsage() {
  return R"(Usage: pointsmith-unattended [OPTION]...
Installs the Pointsmith package without a window: walks the wizard's pages from the
first to the installation page as a user pressing Next would, answers every question
from the options below, unpacks the package and configures the programs in it.

Options:
  --settings FILE          load the answers from FILE, as the window's load command does
                           (FILE becomes the settings file); without it, the built-in
                           defaults
  --set Section/Key=VALUE  type VALUE into that setting's box (repeatable; applied after
                           --settings; names as in KIT.INI, e.g. Point/Addr=2:5020/100.5,
                           Main/InstallDir=/srv/point). Modem/Port takes a port number,
                           Modem/Speed and Modem/PortSpeed an entry of their lists,
                           Modem/Prefix T or P
  --archive FILE           the package (default: DATA.KIT beside this program)
  --aka                    answer OK to "configure an additional address?"
  --letter-author          answer OK to "send your data to the author?"
  --letter-boss            answer OK to "create a letter to your boss?"
  --save-settings          answer Yes to "save the settings file?"
  --strict                 stop with exit status 2 when a hint is a warning, before
                           anything is installed or written (for points set up in batches)
  --dry-run                install into a temporary folder given what the installation
                           works on (not a copy of the whole point) and print what it
                           would change; the folder itself is left as it is, no
                           settings file is written (the save question is not asked)
  --restore BACKUP_FOLDER  put back every file kept in BACKUP_FOLDER (a folder
                           INSTALLDIR/.pointsmith-backup/DATE_TIME) and nothing else;
                           takes no other option
  --help                   show this text
  --version                show the program's version

Without --aka, --letter-author, --letter-boss and --save-settings those questions are
answered Cancel / No. As in the window, the boss addresses are filled from the point
addresses unless the answers come from --settings; a boss address given with --set is
kept. The settings file is KIT.INI in $WINDIR (else $HOME) unless --settings names one.

At the end the summary of the installation goes to stdout (UTF-8), as the installation
page shows it: the unpacking and each configuration step marked ✓ (done), ✗ (failed,
with the file and the system's reason below it) or – (not run), the installation folder,
and the letters written with their file names; the settings step tells where the settings
were saved.

Output on stderr (UTF-8): once the answers are complete and before the installation
starts, the hints on the answers it uses, one a line, as the window's review page shows
them (a hint never changes an answer)
  hint Section/Key: warning: TEXT    (most likely a mistake: an address without its point
                                      number, a packet password longer than 8, ...)
  hint Section/Key: note: TEXT       (worth a second look)
then the progress: every message box as one line
  box "CAPTION": "TEXT" -> ANSWER
and the progress: a bar with the current entry on a terminal; otherwise the status line
as it changes ([DONE/TOTAL] Файл: NAME, one line for every entry) and each configuration
step as it begins (step "CAPTION"), each once and in order among the message boxes.
Control characters in names (a line break, an escape sequence) are shown as \xNN, here
and on stdout.

Installing over a folder that already holds files loses nothing: a file that the package
replaces with other content, and a file that a configuration step edits that the package
did not just write, is first kept in INSTALLDIR/.pointsmith-backup/DATE_TIME (the same
paths below it, each file with its mode). At the end, on stdout:
  kept N files in BACKUP_FOLDER (PATH, PATH, ...)
  restore them with: pointsmith-unattended --restore BACKUP_FOLDER
A new or empty folder keeps nothing and gets no backup folder.

--dry-run prints on stdout the files the installation would add, replace (with a changed
mode, if so) or remove, then a unified diff (--- a/PATH, +++ b/PATH, @@ hunks) of every
replaced text file in UTF-8: files named *.INI read as Windows-1251, every other file as
CP866, the code page of the packaged DOS programs; files with zero bytes only "Binary file
PATH differs". The nodelist batch file runs inside the copy.

Every installation writes DOSBOX.CONF at the top of the installation folder: DOSBox's
settings for the point's DOS programs (drive C: is the installation folder, the Russian
keyboard layout, DOSBox's soft modem on the COM port of Modem/Port, which dials
"ATDT host:port" over TCP). At the end, on stdout, the commands that start the point's
mailer and editor in DOSBox:
  start the point's programs in DOSBox with:
    T-Mail: dosbox -conf INSTALLDIR/DOSBOX.CONF -c 'cd \T-MAIL' -c T-MAIL.EXE
The nodelist batch file T-MAIL/COMPILE.BAT runs headless in DOSBox (with $COMSPEC set,
through "$COMSPEC /c COMPILE.BAT" instead); an errorlevel other than 0 fails its step.

--restore prints "restored PATH" for each file put back and a closing line; a file that
cannot be put back is named on stderr.

Environment: WINDIR (else HOME) holds the default settings file KIT.INI;
POINTSMITH_PACKAGE_PASSWORD replaces the built-in password of the package's encrypted
entries (for packages made with another one); COMSPEC names an interpreter for the
nodelist batch file (else DOSBox runs it); POINTSMITH_DOSBOX names the DOSBox program
(else dosbox along PATH); POINTSMITH_DOS_TIME_LIMIT is the seconds the batch file may run
(600 unless set), after which DOSBox is ended and the step fails.

Exit status: 0 no error box was shown and no step failed; 1 an error box was shown, a
step failed (such as a nodelist batch file that ended with an errorlevel) (or the installation
could not run; for --dry-run the same as for the installation, or the copy could not be
made; for --restore, a file could not be put back), or stdout could not be written (the
summary, the diff or the restore report is lost); 2 bad option, a --settings or --archive
that is no regular file (a folder, a FIFO, a device), a --settings file that cannot be
loaded (such as a Modem/Port that is no number), or with --strict a warning hint: nothing
is installed then; 130 or 143 stopped by Ctrl-C (SIGINT) or SIGTERM: the file being
written is finished, no further entry or step is started, and the summary and the kept
files are reported as usual. A closed output (e.g. piped into head) does not stop the
installation.
)";
}

namespace {

int Run(const std::vector<std::string>& args, const UnattendedIo& io) {
  const ParsedOptions parsed = ParseUnattendedOptions(args);
  if (!parsed.options) {
    io.err << "pointsmith-unattended: " << parsed.error << " (see --help)\n";
    return kExitBadOption;
  }
  const UnattendedOptions& options = *parsed.options;
  // Ctrl-C and SIGTERM stop the installation at its next safe point; a closed output pipe
  // does not stop it at all.
  const host::StopSignals signals;
  if (options.help) {
    io.out << UnattendedUsage();
    return kExitOk;
  }
  if (options.version) {
    io.out << VersionLine("pointsmith-unattended");
    return kExitOk;
  }
  if (options.restore) return Restore(*options.restore, io);
  if (options.settingsFile) {
    if (const auto why = NotAFile(*options.settingsFile)) {
      io.err << "pointsmith-unattended: --settings " << install::Printable(*options.settingsFile) << ": "
             << *why << "\n";
      return kExitBadOption;
    }
  }
  // A missing package is the installation's own failure (its error box); anything there
  // that is no regular file is refused before anything starts.
  if (struct stat st{}; options.archive && ::stat(options.archive->c_str(), &st) == 0) {
    if (const auto why = NotAFile(*options.archive)) {
      io.err << "pointsmith-unattended: --archive " << install::Printable(*options.archive) << ": " << *why
             << "\n";
      return kExitBadOption;
    }
  }

  Console console(io.err, io.terminal);
  UnattendedBoxes boxes(options, console);
  ProgressView progress(console);
  TForm1 form(boxes, FormOptions{io.programDir, &progress});
  form.SetStopRequested([&signals] { return signals.Received() != 0; });
  if (options.archive) form.ArchivePath = *options.archive;

  if (options.settingsFile) {
    // The steps of the window's load command, which would show the error in the
    // framework's error box and go on: here the error box is shown the same way, and
    // nothing is installed from half-loaded answers.
    form.SettingsFilePath.Set(*options.settingsFile);
    try {
      settings::LoadSettings(form, false);
    } catch (const settings::SettingsError& e) {
      form.ShowFrameworkError(e.what());
      io.err << "pointsmith-unattended: --settings " << *options.settingsFile
             << ": the answers could not be loaded; nothing was installed\n";
      return kExitBadOption;
    }
    form.ShowSettingsPath();
  }

  // The additional point address first: typing it fills the additional boss address,
  // which an explicit value must then replace.
  auto values = options.values;
  std::stable_partition(values.begin(), values.end(),
                        [](const auto& v) { return v.first == SettingId::AkaPointAddr; });
  for (const auto& [id, value] : values) {
    if (auto error = PutSetting(form, id, value)) {
      io.err << "pointsmith-unattended: --set " << *error << " (see --help)\n";
      return kExitBadOption;
    }
  }

  // Next on each page, as a user would. Before leaving a page its answers are typed again,
  // so that a boss address given explicitly is not the one filled from the point address.
  for (int steps = 0;; ++steps) {
    const int page = VisiblePage(form);
    if (page == kPageCount) break;
    if (page == 0 || steps > kPageCount) {
      io.err << "pointsmith-unattended: the wizard did not reach the installation page\n";
      return kExitError;
    }
    for (const auto& [id, value] : values) {
      if (PageOf(id) == page) PutSetting(form, id, value);
    }
    // The review page: every answer is final. Next there starts the installation.
    if (page == kPageCount - 1 && !ReportHints(form, console, options.strict)) {
      io.err << "pointsmith-unattended: --strict: the hints above hold a warning; nothing was installed\n";
      return kExitBadOption;
    }
    if (page == kPageCount - 1 && options.dryRun) {
      const install::DryRunResult result =
          install::DryRun(form, boxes, [&signals] { return signals.Received() != 0; });
      io.out << install::FormatDryRun(result) << std::flush;
      if (const int signal = signals.Received(); signal != 0) {
        io.err << "pointsmith-unattended: --dry-run stopped by " << host::SignalName(signal)
               << "; its temporary copy is gone, the folder was not changed\n";
        return ExitStatusForSignal(signal);
      }
      if (!result.Ran()) {
        io.err << "pointsmith-unattended: --dry-run: " << result.error << "\n";
        return kExitError;
      }
      return boxes.Errors() > 0 ? kExitError : kExitOk;
    }
    if (const int signal = signals.Received(); signal != 0) return ReportInterrupted(signal, nullptr, io);
    form.NextClick(page);
    if (VisiblePage(form) == page) {
      io.err << "pointsmith-unattended: the wizard stayed on page " << page << "\n";
      return kExitError;
    }
  }

  const auto worker = form.Worker();
  if (!worker) {
    io.err << "pointsmith-unattended: the installation did not start\n";
    return kExitError;
  }

  // The worker reports its progress itself as it goes.
  worker->WaitFor();
  progress.End();
  // What the installation page shows at the end: the summary, on the output stream.
  io.out << install::SummaryText(form.SummaryPanel.Lines()) << std::flush;
  ReportKept(worker->Context(), io.out);
  ReportPointPrograms(worker->Context().Folder(), io.out);
  if (const int signal = signals.Received(); signal != 0 && worker->Context().Interrupted())
    return ReportInterrupted(signal, &worker->Context(), io);
  // A step that failed without an error box (a batch file that ended with an errorlevel)
  // fails the run as well.
  const install::InstallationSummary summary = worker->Log().Summary();
  const bool stepFailed =
      std::any_of(summary.steps.begin(), summary.steps.end(),
                  [](const install::StepResult& r) { return r.state == install::StepState::Failed; });
  return boxes.Errors() > 0 || stepFailed ? kExitError : kExitOk;
}

}  // namespace

int RunUnattended(const std::vector<std::string>& args, const UnattendedIo& io) {
  const int status = Run(args, io);
  // What was printed must have arrived: a summary, a diff or a restore report lost on a
  // full disk or a closed pipe is a failure.
  if (io.out.flush(); !io.out) {
    io.err << "pointsmith-unattended: the standard output could not be written; what it should have "
              "shown is lost\n"
           << std::flush;
    return status == kExitOk ? kExitError : status;
  }
  return status;
}

}  // namespace ps::app
