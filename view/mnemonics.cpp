#include "view/mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace ps::view {

namespace {

// The Russian layout's letters and, at the same places, the keys of the US layout.
const QString kRussian = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбюё");
const QString kLatin = QStringLiteral("qwertyuiop[]asdfghjkl;'zxcvbnm,.`");

// The character a key code stands for (Qt names letter keys by their capital).
QChar KeyChar(int key) {
  if (key <= 0 || key > 0xFFFF) return {};
  return QChar(static_cast<char16_t>(key)).toLower();
}

bool OnlyAlt(Qt::KeyboardModifiers mods) { return (mods & ~Qt::KeypadModifier) == Qt::AltModifier; }

std::optional<QChar> PlaceOfKey(const QKeyEvent* event) { return KeyPlace(KeyChar(event->key())); }

}  // namespace

std::optional<QChar> KeyPlace(QChar c) {
  c = c.toLower();
  if (c.isNull()) return std::nullopt;
  if (const auto i = kRussian.indexOf(c); i >= 0) return kLatin.at(i);
  if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || kLatin.contains(c)) return c;
  return std::nullopt;
}

std::optional<QChar> MnemonicOf(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption.at(i) != u'&') continue;
    if (caption.at(i + 1) == u'&') {
      ++i;  // "&&" is a plain '&'
      continue;
    }
    return caption.at(i + 1);
  }
  return std::nullopt;
}

LayoutIndependentMnemonics::LayoutIndependentMnemonics(QObject* parent) : QObject(parent) {
  qApp->installEventFilter(this);
}

LayoutIndependentMnemonics::~LayoutIndependentMnemonics() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool LayoutIndependentMnemonics::FindTarget(QWidget* window, QChar place) {
  auto matches = [place](const QString& caption) {
    const auto m = MnemonicOf(caption);
    return m && KeyPlace(*m) == place;
  };
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && button->isEnabled() && matches(button->text())) {
      button_ = button;
      return true;
    }
  }
  // A field's label: the focus goes to its field.
  for (QLabel* label : window->findChildren<QLabel*>()) {
    QWidget* buddy = label->buddy();
    if (buddy != nullptr && label->isVisible() && buddy->isVisible() && buddy->isEnabled() &&
        matches(label->text())) {
      buddy_ = buddy;
      return true;
    }
  }
  if (auto* main = qobject_cast<QMainWindow*>(window); main != nullptr && main->menuWidget() != nullptr) {
    if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget()); bar != nullptr && bar->isVisible()) {
      for (QAction* action : bar->actions()) {
        if (action->isVisible() && action->isEnabled() && matches(action->text())) {
          menu_ = action;
          menuBar_ = bar;
          return true;
        }
      }
    }
  }
  return false;
}

void LayoutIndependentMnemonics::Activate() {
  QPointer<QAbstractButton> button = button_;
  QPointer<QAction> menu = menu_;
  QPointer<QWidget> bar = menuBar_;
  QPointer<QWidget> buddy = buddy_;
  buddy_.clear();
  button_.clear();
  menu_.clear();
  menuBar_.clear();
  key_ = 0;
  if (button) {
    if (button->focusPolicy() & Qt::TabFocus) button->setFocus(Qt::ShortcutFocusReason);
    button->click();
  } else if (buddy) {
    buddy->setFocus(Qt::ShortcutFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(buddy)) edit->selectAll();
  } else if (menu && bar) {
    static_cast<QMenuBar*>(bar.data())->setActiveAction(menu);
  }
}

bool LayoutIndependentMnemonics::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  auto* key = static_cast<QKeyEvent*>(event);

  // An open menu: a letter picks the item whose mnemonic sits at that key's place. The
  // menu itself matches the character typed; it gets the mnemonic's own character.
  if (auto* menu = qobject_cast<QMenu*>(widget); menu != nullptr && type == QEvent::KeyPress) {
    if ((key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != 0) return false;
    const auto place = PlaceOfKey(key);
    if (!place) return false;
    for (QAction* action : menu->actions()) {
      const auto m = MnemonicOf(action->text());
      if (!m || m->toLower() == KeyChar(key->key()) || KeyPlace(*m) != place) continue;
      if (!action->isVisible() || !action->isEnabled()) continue;
      QKeyEvent translated(QEvent::KeyPress, m->toUpper().unicode(), key->modifiers(), QString(*m));
      QCoreApplication::sendEvent(menu, &translated);
      return true;
    }
    return false;
  }

  if (!OnlyAlt(key->modifiers())) return false;
  QWidget* window = widget->window();
  if (window == nullptr || qobject_cast<QMenu*>(window) != nullptr) return false;
  if (type == QEvent::ShortcutOverride) {
    // Claiming the key keeps Qt's own shortcut matching out of it; the press then comes
    // here and does the work.
    const auto place = PlaceOfKey(key);
    if (!place || !FindTarget(window, *place)) return false;
    key_ = key->key();
    event->accept();
    return true;
  }
  if (key_ == 0 || key->key() != key_) {
    // A press whose override went elsewhere (a platform that sends none): look now.
    const auto place = PlaceOfKey(key);
    if (!place || !FindTarget(window, *place)) return false;
  }
  Activate();
  return true;
}

}  // namespace ps::view
