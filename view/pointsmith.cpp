// pointsmith: the wizard in a window.
#include <QApplication>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "app/form.h"
#include "app/version.h"
#include "install/unarc.h"
#include "view/icons.h"
#include "view/main_window.h"
#include "view/qt_message_boxes.h"
#include "view/text.h"
#include "view/translations.h"

namespace {

// After the user confirmed the abort the program ends at once. A worker that is still
// running is first held at its next safe point (never inside a file it is writing), then
// the process ends without waiting for it to finish its work.
void EndWithRunningWorker(ps::app::TForm1& form, ps::view::QtMessageBoxes& boxes) {
  boxes.Shutdown();
  auto worker = form.Worker();
  if (!worker || !worker->Started() || worker->Finished()) return;
  worker->Terminate();
  worker->Suspend();
  worker->WaitUntilParked();
  std::fflush(nullptr);
  std::_Exit(0);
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
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pointsmith"));
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pointsmith.Pointsmith"));
  QApplication::setWindowIcon(ps::view::AppIcon());
  // Qt's own texts (standard buttons, the file dialog) in the program's language.
  QLocale::setDefault(ps::view::ProgramLocale());
  const auto qtTexts = ps::view::InstallQtTranslations();
  ps::view::QtMessageBoxes boxes;
  try {
    ps::app::TForm1 form(boxes, ps::app::FormOptions{});
    ps::view::MainWindow window(form, boxes);
    window.show();
    QApplication::exec();
    EndWithRunningWorker(form, boxes);
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Pointsmith"), ps::view::Q(e.what()));
  }
  return 0;
}
