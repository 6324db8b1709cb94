#include "install/report.h"

#include <algorithm>
#include <cstring>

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

void InstallationLog::UnpackFailed(std::string message, std::string entry) {
  std::lock_guard l(mutex_);
  // The first failure is the one that stopped the work; a later one follows from it.
  if (!summary_.unpackError.empty() || !summary_.failedEntry.empty()) return;
  summary_.unpackError = std::move(message);
  summary_.failedEntry = std::move(entry);
}

void InstallationLog::StepStarted(std::size_t step) {
  std::lock_guard l(mutex_);
  if (step >= summary_.steps.size()) return;
  summary_.steps[step].state = StepState::Running;
  running_ = step;
}

void InstallationLog::StepEnded(std::size_t step, bool ok) {
  std::lock_guard l(mutex_);
  if (step >= summary_.steps.size()) return;
  auto& result = summary_.steps[step];
  result.state = ok && !result.fellShort ? StepState::Done : StepState::Failed;
  if (running_ == step) running_.reset();
}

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

void InstallationLog::LetterNotWritten(std::string description, FileProblem problem) {
  std::lock_guard l(mutex_);
  std::string file = problem.file;
  summary_.letters.push_back(LetterResult{std::move(description), std::move(file), std::move(problem)});
}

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

void InstallationLog::SettingsNotSaved(std::string file, std::string error) {
  std::lock_guard l(mutex_);
  summary_.settings = SettingsSave::Failed;
  summary_.settingsFile = std::move(file);
  summary_.settingsError = std::move(error);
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

void InstallationLog::Reset() {
  std::lock_guard l(mutex_);
  summary_ = InstallationSummary{};
  running_.reset();
}

InstallationSummary InstallationLog::Summary() const {
  std::lock_guard l(mutex_);
  return summary_;
}

// --- the summary as lines ------------------------------------------------------------------

std::string ErrorText(int error) {
  char buf[256] = {};
  // The GNU strerror_r: the text is in the returned pointer, not always in the buffer.
  const char* text = ::strerror_r(error, buf, sizeof buf);
  return host::Utf8ToAnsi(text != nullptr ? text : "");
}

namespace {

using host::A;

std::string ProblemText(const FileProblem& p) {
  std::string text = host::TextFromFsPath(p.file);
  text += ": ";
  text += p.error != 0 ? ErrorText(p.error) : p.reason;
  return text;
}

// A file below the installation's folder by its path there ("ECHO/MSG/1.msg"), any other
// by its full path.
std::string ShortFileName(const std::string& file, const std::string& installDir) {
  if (!installDir.empty() && file.size() > installDir.size() + 1 &&
      file.compare(0, installDir.size(), installDir) == 0 && file[installDir.size()] == '/') {
    return host::TextFromFsPath(file.substr(installDir.size() + 1));
  }
  return host::TextFromFsPath(file);
}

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
  out.push_back({SummaryMark::Failed, A("Распаковка прервана: ") + s.unpackError});
  if (!s.failedEntry.empty()) out.push_back({SummaryMark::Detail, A("Файл: ") + s.failedEntry});
  out.push_back({SummaryMark::Detail, count});
}

void StepLines(const InstallationSummary& s, const std::array<std::string, kSummaryStepCount>& captions,
               std::vector<SummaryLine>& out) {
  const bool anyRan = std::any_of(s.steps.begin(), s.steps.end(),
                                  [](const StepResult& r) { return r.state != StepState::NotRun; });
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
      break;
  }
}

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
  out.push_back({SummaryMark::Info, A("Прежние версии измененных файлов (") +
                                        std::to_string(s.keptFiles.size()) + A(") сохранены в ") +
                                        ShortFileName(s.backupFolder, s.installDir)});
  const std::size_t named = s.keptFiles.size() > kKeptFilesNamed ? kKeptFilesNamed - 1 : s.keptFiles.size();
  for (std::size_t i = 0; i < named; ++i) {
    out.push_back({SummaryMark::Detail, host::TextFromFsPath(s.keptFiles[i])});
  }
  if (named < s.keptFiles.size()) {
    out.push_back({SummaryMark::Detail, A("и еще ") + std::to_string(s.keptFiles.size() - named)});
  }
}

}  // namespace

std::vector<SummaryLine> SummaryLines(const InstallationSummary& summary,
                                      const std::array<std::string, kSummaryStepCount>& stepCaptions) {
  std::vector<SummaryLine> lines;
  UnpackLines(summary, lines);
  StepLines(summary, stepCaptions, lines);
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
  return "";
}

std::string SummaryText(const std::vector<SummaryLine>& lines) {
  std::string text;
  for (const auto& line : lines) {
    const std::string mark = MarkSymbol(line.mark);
    if (line.mark == SummaryMark::Detail) {
      text += "    ";
    } else if (!mark.empty()) {
      text += mark + " ";
    }
    text += host::AnsiToUtf8(line.text);
    text += '\n';
  }
  return text;
}

}  // namespace ps::install
