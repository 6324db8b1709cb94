/*
 * Records what an installation did and renders it as marked lines and plain text. Each
 * InstallationLog method takes the mutex and updates one InstallationSummary. A step's problems
 * and notes go to the step marked running between StepStarted and StepEnded, and are dropped while
 * none runs. Summary returns a copy, which SummaryLines turns into lines in a fixed order:
 * unpacking, steps and settings, the folder, kept files, then letters. SummaryText adds the marks
 * and passes each line through Printable.
 */
#include "install/report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/codepage.h"
#include "host/paths.h"

namespace ps::install {

void InstallationLog::SetInstallDir(std::string dir) {
  std::lock_guard l(mutex_);
  summary_.installDir = std::move(dir);
}

void InstallationLog::ArchiveOpened() {
  std::lock_guard l(mutex_);
  summary_.archiveOpened = true;
}

void InstallationLog::Unpacked(int entries, int extracted) {
  std::lock_guard l(mutex_);
  summary_.entries = entries;
  summary_.extracted = extracted;
}

// A first call with both message and entry empty sets nothing the guard checks, so a later failure
// still replaces it.
void InstallationLog::UnpackFailed(std::string message, std::string entry,
                                   std::optional<FileProblem> problem) {
  std::lock_guard l(mutex_);
  // The first failure is the one that stopped the work; a later one follows from it.
  if (!summary_.unpackError.empty() || !summary_.failedEntry.empty()) return;
  summary_.unpackError = std::move(message);
  summary_.failedEntry = std::move(entry);
  summary_.unpackProblem = std::move(problem);
}

// An index past the steps is ignored and leaves the running step as it was. Starting a step while
// another runs moves running_ to the new one, and the former stays Running, which the summary
// shows as not finished.
void InstallationLog::StepStarted(std::size_t step) {
  std::lock_guard l(mutex_);
  if (step >= summary_.steps.size()) return;
  summary_.steps[step].state = StepState::Running;
  running_ = step;
}

// A step that reported StepFellShort ends as Failed even when `ok` is true. running_ is cleared
// only for the step that is running, so ending an earlier step does not detach the current one.
void InstallationLog::StepEnded(std::size_t step, bool ok) {
  std::lock_guard l(mutex_);
  if (step >= summary_.steps.size()) return;
  auto& result = summary_.steps[step];
  result.state = ok && !result.fellShort ? StepState::Done : StepState::Failed;
  if (running_ == step) running_.reset();
}

// Duplicates are found with FileProblem's operator==, which compares file, error and reason, so
// the same file with a different error is listed twice.
void InstallationLog::FileFailed(std::string file, int error, std::string reason) {
  std::lock_guard l(mutex_);
  if (!running_) return;  // a file used outside the sequence (a test of one editor, say)
  auto& problems = summary_.steps[*running_].problems;
  FileProblem problem{std::move(file), error, std::move(reason)};
  if (std::find(problems.begin(), problems.end(), problem) == problems.end()) {
    problems.push_back(std::move(problem));
  }
}

void InstallationLog::StepNote(std::string line) {
  std::lock_guard l(mutex_);
  if (running_) summary_.steps[*running_].notes.push_back(std::move(line));
}

void InstallationLog::StepFellShort() {
  std::lock_guard l(mutex_);
  if (running_) summary_.steps[*running_].fellShort = true;
}

void InstallationLog::LetterWritten(std::string description, std::string file) {
  std::lock_guard l(mutex_);
  summary_.letters.push_back(LetterResult{std::move(description), std::move(file), std::nullopt});
}

// The letter's file is taken from the problem, so LetterLines can still name what failed.
void InstallationLog::LetterNotWritten(std::string description, FileProblem problem) {
  std::lock_guard l(mutex_);
  std::string file = problem.file;
  summary_.letters.push_back(LetterResult{std::move(description), std::move(file), std::move(problem)});
}

// The settings calls overwrite one another, and the last call wins. Only a Failed state shows
// settingsError, so a stale error from an earlier call is not printed after SettingsSaved.
void InstallationLog::SettingsSaved(std::string file) {
  std::lock_guard l(mutex_);
  summary_.settings = SettingsSave::Saved;
  summary_.settingsFile = std::move(file);
}

void InstallationLog::SettingsDeclined(std::string file) {
  std::lock_guard l(mutex_);
  summary_.settings = SettingsSave::Declined;
  summary_.settingsFile = std::move(file);
}

void InstallationLog::SettingsNotSaved(std::string file, std::string error, int errorNumber) {
  std::lock_guard l(mutex_);
  summary_.settings = SettingsSave::Failed;
  summary_.settingsFile = std::move(file);
  summary_.settingsError = std::move(error);
  summary_.settingsErrorNumber = errorNumber;
}

void InstallationLog::FilesKept(std::string backupFolder, std::vector<std::string> files) {
  std::lock_guard l(mutex_);
  summary_.backupFolder = std::move(backupFolder);
  summary_.keptFiles = std::move(files);
}

void InstallationLog::End() {
  std::lock_guard l(mutex_);
  summary_.ended = true;
}

// Clearing running_ as well means a report from a step of the previous run no longer reaches a
// step of the new one.
void InstallationLog::Reset() {
  std::lock_guard l(mutex_);
  summary_ = InstallationSummary{};
  running_.reset();
}

// The copy is made under the lock, so a reader on another thread gets one consistent state and
// holds no lock while using it.
InstallationSummary InstallationLog::Summary() const {
  std::lock_guard l(mutex_);
  return summary_;
}

// --- the summary as lines ------------------------------------------------------------------

namespace {

// The errors that files and folders give, in the words of the C library's Russian
// translation; the summary around them is Russian whatever the process's locale.
struct ErrorWords {
  int error;
  std::string_view words;  // UTF-8
};
constexpr ErrorWords kRussianErrors[] = {
    {EPERM, "Операция не позволена"},
    {ENOENT, "Нет такого файла или каталога"},
    {EIO, "Ошибка ввода/вывода"},
    {ENXIO, "Нет такого устройства или адреса"},
    {EBADF, "Неправильный дескриптор файла"},
    {EAGAIN, "Ресурс временно недоступен"},
    {ENOMEM, "Невозможно выделить память"},
    {EACCES, "Отказано в доступе"},
    {EBUSY, "Устройство или ресурс занято"},
    {EEXIST, "Файл существует"},
    {EXDEV, "Неверная ссылка между устройствами"},
    {ENODEV, "Нет такого устройства"},
    {ENOTDIR, "Это не каталог"},
    {EISDIR, "Это каталог"},
    {EINVAL, "Недопустимый аргумент"},
    {ENFILE, "Слишком много открытых файлов в системе"},
    {EMFILE, "Слишком много открытых файлов"},
    {ETXTBSY, "Текстовый файл занят"},
    {EFBIG, "Файл слишком велик"},
    {ENOSPC, "На устройстве не осталось свободного места"},
    {EROFS, "Файловая система доступна только для чтения"},
    {EMLINK, "Слишком много ссылок"},
    {EPIPE, "Обрыв канала"},
    {ENAMETOOLONG, "Слишком длинное имя файла"},
    {ENOTEMPTY, "Каталог не пуст"},
    {ELOOP, "Слишком много уровней символьных ссылок"},
    {EOPNOTSUPP, "Неподдерживаемая операция"},
    {ESTALE, "Устаревший дескриптор файла"},
    {EDQUOT, "Превышена дисковая квота"},
};

}  // namespace

// This is a linear search through the table. An error number not in it falls to the C library's
// text, and a null result gives an empty string.
std::string ErrorText(int error) {
  for (const auto& known : kRussianErrors) {
    if (known.error == error) return host::Utf8ToAnsi(std::string(known.words));
  }
  char buf[256] = {};
  // The GNU strerror_r: the text is in the returned pointer, not always in the buffer.
  const char* text = ::strerror_r(error, buf, sizeof buf);
  return host::Utf8ToAnsi(text != nullptr ? text : "");
}

namespace {

using host::A;

// For a problem with ENOENT on a path this yields the path, ": " and the Russian words for ENOENT.
// An empty file gives the reason alone. An error of 0 uses the program's own reason instead.
std::string ProblemText(const FileProblem& p) {
  std::string text = host::TextFromFsPath(p.file);
  if (!text.empty()) text += ": ";
  text += p.error != 0 ? ErrorText(p.error) : p.reason;
  return text;
}

// A file below the installation's folder by its path there ("ECHO/MSG/1.msg"), any other
// by its full path.
std::string ShortFileName(const std::string& file, const std::string& installDir) {
  // With installDir "/p", the file "/p/ECHO/1.msg" gives "ECHO/1.msg". "/pX/a" fails the slash
  // check, and "/p" itself fails the size check, so both stay full.
  if (!installDir.empty() && file.size() > installDir.size() + 1 &&
      file.compare(0, installDir.size(), installDir) == 0 && file[installDir.size()] == '/') {
    return host::TextFromFsPath(file.substr(installDir.size() + 1));
  }
  return host::TextFromFsPath(file);
}

// Without an opened archive, one Failed line carrying unpackError is all that is shown, since no
// count exists.
void UnpackLines(const InstallationSummary& s, std::vector<SummaryLine>& out) {
  if (!s.archiveOpened) {
    out.push_back({SummaryMark::Failed, A("Пакет не распакован: ") + s.unpackError});
    return;
  }
  const std::string count =
      A("Распаковано файлов: ") + std::to_string(s.extracted) + A(" из ") + std::to_string(s.entries);
  if (s.unpackError.empty()) {
    out.push_back({SummaryMark::Done, count});
    return;
  }
  // An installation folder that could not be made is the cause of everything that follows:
  // it comes first, with the system's reason.
  const bool noFolder = s.unpackProblem && !s.installDir.empty() && s.unpackProblem->file == s.installDir;
  if (noFolder)
    out.push_back({SummaryMark::Failed, A("Каталог установки не создан: ") + ProblemText(*s.unpackProblem)});
  out.push_back({SummaryMark::Failed, A("Распаковка прервана: ") + s.unpackError});
  if (!s.failedEntry.empty()) out.push_back({SummaryMark::Detail, A("Файл: ") + s.failedEntry});
  if (s.unpackProblem && !noFolder) out.push_back({SummaryMark::Detail, ProblemText(*s.unpackProblem)});
  out.push_back({SummaryMark::Detail, count});
}

// Steps 0 to 7 are shown from their states, each followed by its problems and notes. The last
// caption is shown from the settings outcome, not from that step's own state, problems or notes.
void StepLines(const InstallationSummary& s, const std::array<std::string, kSummaryStepCount>& captions,
               std::vector<SummaryLine>& out) {
  const bool anyRan = std::any_of(s.steps.begin(), s.steps.end(),
                                  [](const StepResult& r) { return r.state != StepState::NotRun; });
  // When every step is still NotRun, the whole sequence collapses into one line.
  if (!anyRan) {
    out.push_back({SummaryMark::NotRun, A("Настройка программ не выполнялась")});
    return;
  }
  constexpr std::size_t kSettingsStep = kSummaryStepCount - 1;
  for (std::size_t i = 0; i < kSettingsStep; ++i) {
    const StepResult& r = s.steps[i];
    switch (r.state) {
      case StepState::NotRun:
        out.push_back({SummaryMark::NotRun, captions[i] + A(": не выполнялась")});
        break;
      case StepState::Running:
        out.push_back({SummaryMark::NotRun, captions[i] + A(": не закончена")});
        break;
      case StepState::Done:
        out.push_back({SummaryMark::Done, captions[i]});
        break;
      case StepState::Failed:
        out.push_back({SummaryMark::Failed, captions[i] + A(": ошибка")});
        break;
    }
    for (const auto& p : r.problems) out.push_back({SummaryMark::Detail, ProblemText(p)});
    for (const auto& note : r.notes) out.push_back({SummaryMark::Detail, note});
  }
  const std::string& caption = captions[kSettingsStep];
  const std::string file = host::TextFromFsPath(s.settingsFile);
  switch (s.settings) {
    case SettingsSave::NotAsked:
      out.push_back({SummaryMark::NotRun, caption + A(": не выполнялось")});
      break;
    case SettingsSave::Declined:
      out.push_back({SummaryMark::NotRun, caption + A(": настройки не сохранялись")});
      break;
    case SettingsSave::Saved:
      out.push_back({SummaryMark::Done, caption + A(": настройки сохранены в ") + file});
      break;
    case SettingsSave::Failed:
      out.push_back({SummaryMark::Failed, caption + A(": ошибка")});
      out.push_back({SummaryMark::Detail, s.settingsError});
      if (s.settingsErrorNumber != 0) {
        out.push_back(
            {SummaryMark::Detail, ProblemText(FileProblem{s.settingsFile, s.settingsErrorNumber, {}})});
      }
      break;
  }
}

// A written letter is a detail line under the heading, naming its file relative to the
// installation folder. A failed one gets a Failed line and the reason below it.
void LetterLines(const InstallationSummary& s, std::vector<SummaryLine>& out) {
  if (s.letters.empty()) return;
  out.push_back({SummaryMark::Info, A("Письма:")});
  for (const auto& letter : s.letters) {
    if (letter.problem) {
      out.push_back({SummaryMark::Failed, letter.description + A(": не записано")});
      out.push_back({SummaryMark::Detail, ProblemText(*letter.problem)});
    } else {
      out.push_back(
          {SummaryMark::Detail, ShortFileName(letter.file, s.installDir) + A(" — ") + letter.description});
    }
  }
}

// The files replaced or edited that were kept first: how many, where, and which.
void KeptLines(const InstallationSummary& s, std::vector<SummaryLine>& out) {
  if (s.keptFiles.empty()) return;
  // Three kept files in "/p/.pointsmith-backup/X" read "(3) сохранены в .pointsmith-backup/X",
  // followed by a detail line for each file.
  out.push_back({SummaryMark::Info, A("Прежние версии измененных файлов (") +
                                        std::to_string(s.keptFiles.size()) + A(") сохранены в ") +
                                        ShortFileName(s.backupFolder, s.installDir)});
  // Every one of them: the window's list scrolls, and a count alone would not say which.
  for (const auto& file : s.keptFiles) out.push_back({SummaryMark::Detail, host::TextFromFsPath(file)});
}

}  // namespace

std::vector<SummaryLine> SummaryLines(const InstallationSummary& summary,
                                      const std::array<std::string, kSummaryStepCount>& stepCaptions) {
  std::vector<SummaryLine> lines;
  UnpackLines(summary, lines);
  StepLines(summary, stepCaptions, lines);
  // The folder's line appears whatever happened, even when installDir is empty.
  lines.push_back({SummaryMark::Info, A("Каталог установки: ") + host::TextFromFsPath(summary.installDir)});
  KeptLines(summary, lines);
  LetterLines(summary, lines);
  return lines;
}

std::string MarkSymbol(SummaryMark mark) {
  switch (mark) {
    case SummaryMark::Done:
      return "✓";
    case SummaryMark::Failed:
      return "✗";
    case SummaryMark::NotRun:
      return "–";
    case SummaryMark::Info:
    case SummaryMark::Detail:
      return "";
  }
  // This is reached only for a value outside the enumerators.
  return "";
}

// Detail lines are indented four spaces without a mark, and Info lines get neither. Each text is
// converted to UTF-8 before Printable, since Printable checks UTF-8 sequences.
std::string SummaryText(const std::vector<SummaryLine>& lines) {
  std::string text;
  for (const auto& line : lines) {
    const std::string mark = MarkSymbol(line.mark);
    if (line.mark == SummaryMark::Detail) {
      text += "    ";
    } else if (!mark.empty()) {
      text += mark + " ";
    }
    text += Printable(host::AnsiToUtf8(line.text));
    text += '\n';
  }
  return text;
}

// Examples: a line break becomes \x0a, and "é" (C3 A9) is copied whole. The CSI control C2 9B
// becomes \xc2\x9b. A lone C0 byte, F5 to FF, a stray continuation byte, or a sequence cut off at
// the end get length 0 or fail the checks, so each such byte is escaped on its own and the scan
// resumes at the next byte.
std::string Printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto escape = [&out](unsigned char byte) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) {
      escape(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole UTF-8 sequence, or its bytes escaped one by one.
    const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool whole = length > 0 && length <= 4 && i + length <= utf8.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    }
    if (whole && length == 3) {
      const auto c1 = static_cast<unsigned char>(utf8[i + 1]);
      whole = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
    }
    if (whole && length == 4) {
      const auto c1 = static_cast<unsigned char>(utf8[i + 1]);
      // F0 with a second byte below 90 is an overlong form, and F4 with 90 or above would exceed
      // U+10FFFF.
      whole = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    // U+0080 to U+009F are the C1 controls (CSI among them).
    const bool c1Control =
        whole && length == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
    if (!whole || c1Control) {
      escape(c);
      ++i;
      // Both bytes of a C1 control are escaped, so its second byte is not read again as a stray
      // continuation.
      if (c1Control) {
        escape(static_cast<unsigned char>(utf8[i]));
        ++i;
      }
      continue;
    }
    out.append(utf8.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace ps::install
