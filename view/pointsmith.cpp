// pointsmith: the wizard in a window.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/form.h"
#include "app/version.h"
#include "host/stop_signals.h"
#include "install/unarc.h"
#include "view/icons.h"
#include "view/main_window.h"
#include "view/qt_message_boxes.h"
#include "view/text.h"
#include "view/translations.h"

namespace {

// The exit status of a program that SIGINT or SIGTERM ended: 128 and the signal's number.
int StatusFor(int signal) { return signal == 0 ? 0 : 128 + signal; }

// After the user confirmed the abort, or Ctrl-C or SIGTERM came (`signal`), the program
// ends at once. A worker that is still running is first held at its next safe point (never
// inside a file it is writing; a DOS program it waits for is ended), then the process ends
// without waiting for it to finish its work. For a signal, stderr tells what became of the
// installation.
void EndWithRunningWorker(ps::app::TForm1& form, ps::view::QtMessageBoxes& boxes, int signal) {
  boxes.Shutdown();
  auto worker = form.Worker();
  if (!worker || !worker->Started() || worker->Finished()) return;
  worker->Terminate();
  worker->Suspend();
  worker->WaitUntilParked();
  if (signal != 0) {
    std::fprintf(stderr, "pointsmith: %s stopped the installation into %s before its next step",
                 ps::host::SignalName(signal), worker->Context().Folder().c_str());
    const std::string backup = worker->Context().BackupFolder();
    if (!backup.empty()) {
      std::fprintf(
          stderr,
          "; the files it replaced are kept in %s (pointsmith-unattended --restore %s puts them back)",
          backup.c_str(), backup.c_str());
    }
    std::fputs("\n", stderr);
  }
  std::fflush(nullptr);
  std::_Exit(StatusFor(signal));
}

constexpr const char* kUsage =
    "Usage: pointsmith [OPTION]...\n"
    "Opens the Pointsmith wizard, which installs a FidoNet point station from the package\n"
    "DATA.KIT beside the program and configures its programs with your answers. For setups\n"
    "without a window see pointsmith-unattended.\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this text\n"
    "  --version    show the program's version\n"
    "Qt's own options are taken as well, such as -platform NAME.\n";

// Answered before Qt starts, so that they work without a display. The exit status, or
// nothing when the window is to open.
std::optional<int> AnswerWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a == "--version") {
      std::fputs(ps::app::VersionLine("pointsmith").c_str(), stdout);
      return 0;
    }
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = AnswerWithoutWindow(argc, argv)) return *status;
  // Ctrl-C in the terminal the window was started from, or SIGTERM (the session ends): the
  // window closes without its question, as after a confirmed abort, instead of dying in
  // the middle of a step.
  const ps::host::StopSignals stopSignals;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pointsmith"));
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pointsmith.Pointsmith"));
  QApplication::setWindowIcon(ps::view::AppIcon());
  // Qt's own texts (standard buttons, the file dialog) in the program's language.
  QLocale::setDefault(ps::view::ProgramLocale());
  const auto qtTexts = ps::view::InstallQtTranslations();
  ps::view::QtMessageBoxes boxes;
  int stoppedBy = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (stoppedBy == 0 && (stoppedBy = stopSignals.Received()) != 0) QApplication::exit(StatusFor(stoppedBy));
  });
  watch.start(100);
  try {
    ps::app::TForm1 form(boxes, ps::app::FormOptions{});
    ps::view::MainWindow window(form, boxes);
    window.show();
    QApplication::exec();
    EndWithRunningWorker(form, boxes, stoppedBy);
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Pointsmith"), ps::view::Q(e.what()));
  }
  // A dry run that was under way has stopped and removed its copy by now (the window
  // waits for it as it goes).
  if (stoppedBy != 0) std::fprintf(stderr, "pointsmith: stopped by %s\n", ps::host::SignalName(stoppedBy));
  return StatusFor(stoppedBy);
}
