#pragma once
// Mnemonics that work whatever the keyboard layout. A caption "&Далее" underlines Д, and
// Alt+Д presses the button while the Russian layout is on; with the Latin layout the same
// key gives Alt+L, which Qt alone would not match. This filter matches a key press by the
// key's place on the keyboard (ЙЦУКЕН over QWERTY), so both reach the button, and it does
// so alone: one press never finds two shortcuts (which Qt would treat as ambiguous and
// answer by moving the focus only).
//
// Installed on the application, it serves every window of it: the buttons and the menu
// bar of the window the key goes to, and the items of an open menu (a letter without Alt).
#include <QChar>
#include <QObject>
#include <QPointer>
#include <optional>

class QAbstractButton;
class QAction;
class QKeyEvent;
class QWidget;

namespace ps::view {

// The key of the US layout at the place of `c` on the Russian one (a Latin letter, a digit
// or a punctuation key stays as it is), lower case; none for other characters.
std::optional<QChar> KeyPlace(QChar c);
// The mnemonic character of a caption: the one after the first single '&'.
std::optional<QChar> MnemonicOf(const QString& caption);

class LayoutIndependentMnemonics final : public QObject {
 public:
  explicit LayoutIndependentMnemonics(QObject* parent = nullptr);
  ~LayoutIndependentMnemonics() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What Alt with the key of `place` activates in `window`: a visible, enabled button, the
  // field of a label (the focus goes there) or a menu of its menu bar. False when nothing there has that
  // mnemonic.
  bool FindTarget(QWidget* window, QChar place);
  void Activate();

  QPointer<QAbstractButton> button_;
  QPointer<QAction> menu_;
  QPointer<QWidget> buddy_;  // the field of a label
  QPointer<QWidget> menuBar_;
  int key_ = 0;  // the key whose press activates the target found on its override
};

}  // namespace ps::view
