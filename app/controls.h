#pragma once
// The window's controls as plain objects. Each is safe to use from the window's thread and
// from the installation worker: every access takes the control's lock and is a safe point
// of the worker (it waits there while the wizard holds it paused). Every change bumps the
// form's change counter, which tells the window to repaint. Texts are Windows-1251.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "install/report.h"

namespace ps::app {

// Counts changes of any control of one form and tells its listener of each, on the thread
// that made the change (the window's or a worker's). The listener must return quickly and
// touch no control: a window posts a repaint to its own thread.
class ChangeCounter {
 public:
  using Listener = std::function<void()>;
  void Bump();
  std::uint64_t Value() const { return value_.load(std::memory_order_relaxed); }
  // Replaces the listener (none: an empty function); returns once no call of the old one runs.
  void SetListener(Listener listener);

 private:
  std::atomic<std::uint64_t> value_{0};
  std::mutex listenerMutex_;
  Listener listener_;
};

class TControl {
 public:
  explicit TControl(ChangeCounter& changes) : changes_(&changes) {}
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  void SetEnabled(bool enabled);

 protected:
  std::unique_lock<std::mutex> Lock() const;  // a safe point, then the lock
  void Changed() { changes_->Bump(); }

 private:
  mutable std::mutex mutex_;
  ChangeCounter* changes_;
  bool visible_ = true;
  bool enabled_ = true;
};

// One-line edit box; also the numeric spin box, whose text is kept unchecked.
class TEdit : public TControl {
 public:
  using TControl::TControl;
  std::string Text() const;
  void SetText(std::string text);

 private:
  std::string text_;
};

class TSpinEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // The text read as a whole number; MinValue() when it is none (as the VCL spin edit does).
  int Value() const;
  void SetValue(int value);
  int MinValue() const { return 0; }
  int MaxValue() const { return 999; }
};

// Drop-down list: items and the selected position (-1: nothing selected).
class TComboBox : public TControl {
 public:
  using TControl::TControl;
  std::vector<std::string> Items() const;
  void SetItems(std::vector<std::string> items);
  int ItemIndex() const;
  // An index outside the items leaves the list without a selection.
  void SetItemIndex(int index);
  // The text of the selected item; empty without a selection.
  std::string Text() const;

 private:
  std::vector<std::string> items_;
  int index_ = -1;
};

class TRadioButton : public TControl {
 public:
  using TControl::TControl;
  bool Checked() const;
  void SetChecked(bool checked);

 private:
  bool checked_ = false;
};

// Label: a caption and a bold-or-regular font style.
class TLabel : public TControl {
 public:
  using TControl::TControl;
  std::string Caption() const;
  void SetCaption(std::string caption);
  void AppendCaption(const std::string& more);
  bool Bold() const;
  void SetBold(bool bold);

 private:
  std::string caption_;
  bool bold_ = false;
};

// Page container, button or panel: only visibility, enabled state and a caption.
class TPanel : public TLabel {
 public:
  using TLabel::TLabel;
};
using TButton = TPanel;

class TProgressBar : public TControl {
 public:
  using TControl::TControl;
  int Max() const;
  void SetMax(int max);
  int Position() const;
  void SetPosition(int position);

 private:
  int max_ = 0;
  int position_ = 0;
};

class TStatusBar : public TControl {
 public:
  using TControl::TControl;
  std::string SimpleText() const;
  void SetSimpleText(std::string text);

 private:
  std::string text_;
};

// Grid of text cells, addressed as Cells(column, row).
class TStringGrid : public TControl {
 public:
  using TControl::TControl;
  int ColCount() const;
  int RowCount() const;
  void SetRowCount(int rows);  // cells of removed rows are dropped, new rows are empty
  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);

 private:
  static constexpr int kCols = 2;
  std::vector<std::string> cells_;  // row-major, kCols per row
  int rows_ = 0;
};

// The end-of-installation summary on the installation page: its lines and the folder the
// point was installed to (file system spelling), which the user can open. Empty until an
// installation has ended.
class TSummaryPanel : public TControl {
 public:
  using TControl::TControl;
  std::vector<install::SummaryLine> Lines() const;
  std::string Folder() const;
  void SetSummary(std::vector<install::SummaryLine> lines, std::string folder);
  void Clear();

 private:
  std::vector<install::SummaryLine> lines_;
  std::string folder_;
};

// Folder list of the directory chooser: the folder the user is in and its sub-folders. The
// user moves down into a sub-folder or up to the parent. Paths are the file system's own
// bytes, absolute, without a trailing '/' except for the root itself.
class TDirectoryListBox : public TControl {
 public:
  using TControl::TControl;
  // The folder shown; empty until one was opened.
  std::string Directory() const;
  // Opens `path` (absolute, or relative to the process's current directory) when it names
  // a folder, and lists its sub-folders; otherwise returns false and nothing changes.
  bool SetDirectory(const std::string& path);
  // The names of the shown folder's sub-folders, sorted; as listed when it was opened.
  std::vector<std::string> Folders() const;
  // Full paths of a sub-folder of the shown folder, and of its parent (the root's is itself).
  std::string SubFolder(const std::string& name) const;
  std::string Parent() const;

 private:
  std::string directory_;
  std::vector<std::string> folders_;
};

// File dialog seam: the window (or a test) installs how the dialog is shown; Execute
// returns true when the user confirmed a file, which is then in FileName().
class TFileDialog {
 public:
  using Runner = std::function<std::optional<std::string>(const std::string& initialDir)>;
  void SetRunner(Runner runner);
  bool Execute();
  std::string FileName() const;
  std::string InitialDir() const;
  void SetInitialDir(std::string dir);

 private:
  mutable std::mutex mutex_;
  Runner runner_;
  std::string fileName_;
  std::string initialDir_;
};

}  // namespace ps::app
