#include "view/dir_chooser.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "view/text.h"

namespace ps::view {

namespace {

QPushButton* Button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAutoDefault(true);
  return button;
}

}  // namespace

DirChooser::DirChooser(app::TForm1& form, QFormLayout* layout, std::function<void()> changed)
    : QObject(layout->parentWidget()), form_(form), changed_(std::move(changed)) {
  QWidget* parent = layout->parentWidget();
  // The browse button as wide as its text, below the box.
  auto* browseRow = new QWidget(parent);
  auto* browseLayout = new QHBoxLayout(browseRow);
  browseLayout->setContentsMargins(0, 0, 0, 0);
  browse_ = Button(QStringLiteral("О&бзор..."), browseRow);
  browse_->setObjectName(QStringLiteral("browse"));
  connect(browse_, &QPushButton::clicked, this, [this] {
    form_.BrowseClick();
    changed_();
  });
  browseLayout->addWidget(browse_);
  browseLayout->addStretch(1);
  layout->addRow(QString(), browseRow);

  frame_ = new QFrame(parent);
  frame_->setFrameShape(QFrame::StyledPanel);
  auto* chooser = new QVBoxLayout(frame_);
  path_ = new QLabel(frame_);
  chooser->addWidget(path_);
  note_ = new QLabel(frame_);
  note_->setObjectName(QStringLiteral("dirNote"));
  note_->setWordWrap(true);
  note_->setVisible(false);
  chooser->addWidget(note_);
  list_ = new QListWidget(frame_);
  list_->setObjectName(QStringLiteral("dirList"));
  list_->setAccessibleName(QStringLiteral("Папки"));
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const std::string target = item->data(Qt::UserRole).toString().toStdString();
    form_.DirListChange(target);
    changed_();
  });
  chooser->addWidget(list_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  ok_ = Button(QStringLiteral("&OK"), frame_);
  connect(ok_, &QPushButton::clicked, this, [this] {
    form_.DirOkClick();
    changed_();
  });
  cancel_ = Button(QStringLiteral("О&тмена"), frame_);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    form_.DirCancelClick();
    changed_();
  });
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  chooser->addLayout(buttons);
  layout->addRow(frame_);
}

void DirChooser::RefreshList() {
  const std::string dir = form_.DirList.Directory();
  if (dir == listShown_) return;
  listShown_ = dir;
  list_->clear();
  path_->setText(QString::fromStdString(dir));
  if (dir.empty()) return;
  auto* up = new QListWidgetItem(QStringLiteral(".."), list_);
  up->setData(Qt::UserRole, QString::fromStdString(form_.DirList.Parent()));
  for (const auto& name : form_.DirList.Folders()) {
    // Hidden folders (the backups' among them) are no place to install a point.
    if (name.starts_with('.')) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(name), list_);
    item->setData(Qt::UserRole, QString::fromStdString(form_.DirList.SubFolder(name)));
  }
}

void DirChooser::Refresh(bool pageShown) {
  const bool open = form_.DirChooserPanel.Visible();
  frame_->setVisible(open);
  if (open) {
    RefreshList();
    const QString note = Q(form_.DirChooserNote.Caption());
    if (note != note_->text()) note_->setText(note);
    note_->setVisible(!note.isEmpty());
  }
  if (open == shown_) return;
  shown_ = open;
  if (open) {
    list_->setFocus(Qt::OtherFocusReason);
  } else if (pageShown) {
    browse_->setFocus(Qt::OtherFocusReason);
  }
}

bool DirChooser::Holds(const QWidget* focus) const {
  return frame_->isVisible() && frame_->isAncestorOf(focus);
}

void DirChooser::Cancel() { cancel_->click(); }

}  // namespace ps::view
