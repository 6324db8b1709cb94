// pointsmith: the wizard in a window.
#include <QApplication>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/form.h"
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

}  // namespace

int main(int argc, char** argv) {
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
