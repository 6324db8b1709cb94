#include "view/summary_panel.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include "host/codepage.h"
#include "host/dosbox.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "install/point_programs.h"
#include "view/text.h"

namespace ps::view {

SummaryPanel::SummaryPanel(app::TForm1& form, QWidget* page, QBoxLayout* layout)
    : QObject(page), form_(form) {
  summary_ = new QListWidget(page);
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setAccessibleName(QStringLiteral("Итоги установки"));
  summary_->setSelectionMode(QAbstractItemView::NoSelection);
  summary_->setVisible(false);
  layout->addWidget(summary_, 1);

  buttons_ = new QWidget(page);
  auto* row = new QHBoxLayout(buttons_);
  row->setContentsMargins(0, 0, 0, 0);
  openFolder_ = new QPushButton(QStringLiteral("Открыть &папку установки"), buttons_);
  openFolder_->setAutoDefault(true);
  openFolder_->setObjectName(QStringLiteral("openFolder"));
  openFolder_->setVisible(false);
  connect(openFolder_, &QPushButton::clicked, this, [this] { OpenFolder(); });
  row->addWidget(openFolder_);
  // The point's mailer and editor, started in DOSBox; offered once the summary shows, and
  // enabled where the program is in the point.
  const auto programs = install::PointPrograms({});
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const QString name = QString::fromStdString(programs[i].name);
    auto* button = new QPushButton(QStringLiteral("Запустить &") + name, buttons_);
    button->setObjectName(QStringLiteral("launch ") + name);
    button->setAutoDefault(true);
    button->setVisible(false);
    connect(button, &QPushButton::clicked, this, [this, i] { Launch(i); });
    row->addWidget(button);
    launch_.push_back(button);
  }
  row->addStretch(1);
  layout->addWidget(buttons_);
  layout->addStretch(0);  // takes the room while there is no summary
}

void SummaryPanel::OpenFolder() {
  const std::string folder = form_.SummaryPanel.Folder();
  if (folder.empty()) return;
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)))) return;
  // The desktop opens folders with xdg-open, which a bare system may lack.
  form_.Boxes().Show(host::MessageBoxRequest{
      host::A("Не удалось открыть папку ") + host::TextFromFsPath(folder) +
          host::A(": не запускается файловый менеджер (программа xdg-open не найдена)."),
      form_.ApplicationTitle.Get(), host::MbIcon::Stop, host::MbButtons::Ok, true});
}

void SummaryPanel::Launch(std::size_t index) {
  const std::string folder = form_.SummaryPanel.Folder();
  const auto programs = install::PointPrograms(folder);
  if (index >= programs.size() || programs[index].path.empty()) return;
  const std::string dosbox = host::FindDosBox();
  std::string why;
  if (dosbox.empty()) {
    why = host::A(": DOSBox не установлен (") + host::kDosBoxInstallCommand + ").";
  } else {
    const auto args = install::LaunchArguments(programs[index], folder, dosbox);
    QStringList qargs;
    for (std::size_t i = 1; i < args.size(); ++i) qargs << QString::fromStdString(args[i]);
    if (QProcess::startDetached(QString::fromStdString(args[0]), qargs, QString::fromStdString(folder)))
      return;
    why = host::A(": не запускается ") + host::TextFromFsPath(dosbox) + ".";
  }
  form_.Boxes().Show(host::MessageBoxRequest{host::A("Не удалось запустить ") + programs[index].name + why,
                                             form_.ApplicationTitle.Get(), host::MbIcon::Stop,
                                             host::MbButtons::Ok, true});
}

void SummaryPanel::Refresh() {
  const auto lines = form_.SummaryPanel.Lines();
  if (lines == shown_) return;
  shown_ = lines;
  summary_->clear();
  for (const auto& line : lines) {
    QString text;
    if (line.mark == install::SummaryMark::Detail) {
      text = QStringLiteral("      ");
    } else if (const std::string mark = install::MarkSymbol(line.mark); !mark.empty()) {
      text = QString::fromStdString(mark) + u' ';
    }
    text += Q(line.text);
    auto* item = new QListWidgetItem(text, summary_);
    if (line.mark == install::SummaryMark::Failed) {
      item->setForeground(QColor(0xb0, 0x00, 0x20));
      QFont f = item->font();
      f.setBold(true);
      item->setFont(f);
    }
  }
  summary_->setVisible(!lines.empty());
  // Offered for a folder there is: a failed installation may have made none.
  const std::string folder = form_.SummaryPanel.Folder();
  const bool isFolder =
      !lines.empty() && !folder.empty() && QFileInfo(QString::fromStdString(folder)).isDir();
  openFolder_->setVisible(isFolder);
  const bool configured = isFolder && host::IsRegularFile(host::PackagePath(
                                          folder, "\\" + std::string(install::kDosBoxConfName)));
  const auto programs = install::PointPrograms(isFolder ? folder : std::string());
  for (std::size_t i = 0; i < launch_.size() && i < programs.size(); ++i) {
    launch_[i]->setVisible(isFolder);
    launch_[i]->setEnabled(configured && !programs[i].path.empty());
    launch_[i]->setToolTip(
        programs[i].path.empty()
            ? QStringLiteral("В пункте нет ") +
                  QString::fromStdString(programs[i].folder + "/" + programs[i].file)
            : QString::fromStdString(install::ShellCommand(install::LaunchArguments(
                  programs[i], folder, host::FindDosBox().empty() ? "dosbox" : host::FindDosBox()))));
  }
}

}  // namespace ps::view
