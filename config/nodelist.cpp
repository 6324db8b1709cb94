// The nodelist: the package's batch file in the mailer's directory compiles it. The step
// writes the point's DOSBOX.CONF, runs the batch file in the mailer's folder (in DOSBox, see
// host/dosbox.h), waits for it, and then makes the program's own directory the current one.
//
// The step fails (and its error box is shown) only when the batch file could not be run.
// What it returned is told in the summary: an errorlevel other than 0, a run that did not
// end, or DOSBox missing counts as failed there, with the reason and the last lines the
// batch file left on the screen.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "config/configurators.h"
#include "host/codepage.h"
#include "host/paths.h"
#include "host/process.h"
#include "install/point_programs.h"
#include "install/report.h"
#include "install/step_context.h"

namespace ps::config {

namespace {

using host::A;
using host::DosRunStatus;

// How many of the last screen lines the summary shows.
constexpr std::size_t kScreenLinesShown = 6;

void ReportScreen(install::InstallationLog& log, const std::vector<std::string>& screen) {
  if (screen.empty()) return;
  log.StepNote(A("Последние строки на экране:"));
  const std::size_t first = screen.size() > kScreenLinesShown ? screen.size() - kScreenLinesShown : 0;
  for (std::size_t i = first; i < screen.size(); ++i) {
    log.StepNote("  " + host::Utf8ToAnsi(host::OemToUtf8(screen[i])));
  }
}

// Tells the log how the run went; true when the batch file was run at all.
bool ReportRun(install::InstallationLog& log, const std::string& batchPath, const host::DosRunResult& run) {
  const std::string installHint = A("; установите его: ") + host::kDosBoxInstallCommand;
  switch (run.status) {
    case DosRunStatus::Ended:
      if (run.errorLevel == 0) return true;
      log.FileFailed(batchPath, 0,
                     A("завершился с кодом ошибки (errorlevel) ") + std::to_string(run.errorLevel));
      log.StepFellShort();
      ReportScreen(log, run.screen);
      return true;
    case DosRunStatus::NoDosBox: {
      const char* named = std::getenv(host::kDosBoxVariable);
      const std::string where = named != nullptr && *named != '\0'
                                    ? A("переменная ") + host::kDosBoxVariable + A(" называет ") +
                                          host::Utf8ToAnsi(named) + A(", а такой программы нет")
                                    : A("dosbox не найден в PATH");
      log.FileFailed(batchPath, 0, A("не запущен: нет программы DOSBox (") + where + ")" + installHint);
      return false;
    }
    case DosRunStatus::NotStarted:
      log.FileFailed(batchPath, 0, A("не удалось запустить: ") + host::Utf8ToAnsi(run.detail));
      return false;
    case DosRunStatus::Broken:
      log.FileFailed(batchPath, 0, A("не дошел до конца: ") + host::Utf8ToAnsi(run.detail));
      log.StepFellShort();
      ReportScreen(log, run.screen);
      return true;
    case DosRunStatus::TimedOut:
      log.FileFailed(
          batchPath, 0,
          A("прерван: не закончился за ") +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(host::DosTimeLimit()).count()) +
              A(" с (предел задает переменная ") + host::kDosTimeLimitVariable + ")");
      log.StepFellShort();
      return true;
    case DosRunStatus::Stopped:
      log.FileFailed(batchPath, 0, A("прерван: установка остановлена"));
      return false;
  }
  return false;
}

}  // namespace

bool CompileNodelist(const install::StepContext& step) {
  install::InstallationLog& log = step.Log();
  // The point's DOSBox settings; the batch file itself runs with a configuration of its own.
  if (!install::WriteDosBoxConf(step)) log.StepFellShort();

  const std::string mailerDir = host::PackagePath(step.InstallDir(), "\\t-mail");
  if (!host::SetCurrentDir(mailerDir)) {
    log.FileFailed(mailerDir, errno);
    return false;
  }

  // The batch file is named without a directory; its spelling on disk may differ in case.
  const std::string batchPath = host::PackagePath(mailerDir, "\\compile.bat");
  const std::string batchFile = batchPath.substr(batchPath.rfind('/') + 1);
  if (!host::IsRegularFile(batchFile)) {
    struct stat st {};
    log.FileFailed(batchPath, ::stat(batchFile.c_str(), &st) != 0 ? errno : 0, host::A("не обычный файл"));
    return false;
  }
  const auto stop = [&step] { return step.StopRequested(); };
  if (!ReportRun(log, batchPath, host::RunBatchFile(batchFile, step.InstallDir(), stop))) return false;

  const std::string programDir = host::ProgramDir();
  if (!host::SetCurrentDir(programDir)) {
    log.FileFailed(programDir, errno);
    return false;
  }
  return true;
}

}  // namespace ps::config
