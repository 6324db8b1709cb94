/*
 * Implements the controls declared in controls.h. Each getter and setter goes through Lock, which
 * first passes a worker safe point and then takes the control's mutex. Each setter drops that lock
 * in an inner scope before calling Changed, so the change counter's listener never runs while a
 * control lock is held. ChangeCounter counts atomically and calls the listener under its own
 * mutex. TFileDialog uses a plain mutex of its own and has no safe point.
 */
#include "app/controls.h"

#include <charconv>

#include "host/thread.h"

namespace ps::app {

void ChangeCounter::Bump() {
  // Relaxed order is enough: the value is only a count and orders no other data.
  value_.fetch_add(1, std::memory_order_relaxed);
  // The listener is called under listenerMutex_, so SetListener, which takes the same mutex,
  // returns only after a running call has ended.
  std::lock_guard l(listenerMutex_);
  if (listener_) listener_();
}

void ChangeCounter::SetListener(Listener listener) {
  std::lock_guard l(listenerMutex_);
  listener_ = std::move(listener);
}

std::unique_lock<std::mutex> TControl::Lock() const {
  // The safe point comes before the lock, so a paused worker waits without holding this control's
  // mutex.
  host::TThread::SafePoint();
  return std::unique_lock(mutex_);
}

bool TControl::Visible() const {
  auto l = Lock();
  return visible_;
}
void TControl::SetVisible(bool visible) {
  {
    auto l = Lock();
    visible_ = visible;
  }
  // Called after the scope closes: the repaint listener runs with this control unlocked.
  Changed();
}
bool TControl::Enabled() const {
  auto l = Lock();
  return enabled_;
}
void TControl::SetEnabled(bool enabled) {
  {
    auto l = Lock();
    enabled_ = enabled;
  }
  Changed();
}

std::string TEdit::Text() const {
  auto l = Lock();
  return text_;
}
void TEdit::SetText(std::string text) {
  {
    auto l = Lock();
    text_ = std::move(text);
  }
  Changed();
}

// Leading spaces and one '+' are skipped, then the whole rest must parse. Examples: " +15" gives
// 15, "-3" gives -3 (from_chars reads the sign itself), while "", "15 ", "1x" or an out-of-range
// number give MinValue(), 0. MaxValue() is not applied here.
int TSpinEdit::Value() const {
  const std::string t = Text();
  int v = 0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  while (first != last && *first == ' ') ++first;
  if (first != last && *first == '+') ++first;
  const auto [p, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || p != last || first == last) return MinValue();
  return v;
}
void TSpinEdit::SetValue(int value) { SetText(std::to_string(value)); }

std::vector<std::string> TComboBox::Items() const {
  auto l = Lock();
  return items_;
}
void TComboBox::SetItems(std::vector<std::string> items) {
  {
    auto l = Lock();
    items_ = std::move(items);
    // New items drop the selection, so index_ never points past items_.
    index_ = -1;
  }
  Changed();
}
int TComboBox::ItemIndex() const {
  auto l = Lock();
  return index_;
}
void TComboBox::SetItemIndex(int index) {
  {
    auto l = Lock();
    // For example, with 3 items, SetItemIndex(3) or SetItemIndex(-5) both leave -1.
    index_ = (index >= 0 && static_cast<std::size_t>(index) < items_.size()) ? index : -1;
  }
  Changed();
}
std::string TComboBox::Text() const {
  auto l = Lock();
  // index_ is either -1 or in range, because of the resets in SetItems and SetItemIndex.
  return index_ >= 0 ? items_[static_cast<std::size_t>(index_)] : std::string();
}

bool TRadioButton::Checked() const {
  auto l = Lock();
  return checked_;
}
void TRadioButton::SetChecked(bool checked) {
  {
    auto l = Lock();
    checked_ = checked;
  }
  Changed();
}

std::vector<install::SummaryLine> TSummaryPanel::Lines() const {
  auto l = Lock();
  return lines_;
}
std::string TSummaryPanel::Folder() const {
  auto l = Lock();
  return folder_;
}
void TSummaryPanel::SetSummary(std::vector<install::SummaryLine> lines, std::string folder) {
  {
    auto l = Lock();
    lines_ = std::move(lines);
    folder_ = std::move(folder);
  }
  Changed();
}
// Goes through SetSummary, so clearing also bumps the change counter.
void TSummaryPanel::Clear() { SetSummary({}, {}); }

std::string TLabel::Caption() const {
  auto l = Lock();
  return caption_;
}
void TLabel::SetCaption(std::string caption) {
  {
    auto l = Lock();
    caption_ = std::move(caption);
  }
  Changed();
}
// The append is made under one lock, so a concurrent SetCaption cannot slip between reading the
// caption and writing it back.
void TLabel::AppendCaption(const std::string& more) {
  {
    auto l = Lock();
    caption_ += more;
  }
  Changed();
}
bool TLabel::Bold() const {
  auto l = Lock();
  return bold_;
}
void TLabel::SetBold(bool bold) {
  {
    auto l = Lock();
    bold_ = bold;
  }
  Changed();
}

int TProgressBar::Max() const {
  auto l = Lock();
  return max_;
}
void TProgressBar::SetMax(int max) {
  {
    auto l = Lock();
    max_ = max;
  }
  Changed();
}
int TProgressBar::Position() const {
  auto l = Lock();
  return position_;
}
void TProgressBar::SetPosition(int position) {
  {
    auto l = Lock();
    position_ = position;
  }
  Changed();
}

std::string TStatusBar::SimpleText() const {
  auto l = Lock();
  return text_;
}
void TStatusBar::SetSimpleText(std::string text) {
  {
    auto l = Lock();
    text_ = std::move(text);
  }
  Changed();
}

// A constant, so no lock or safe point is taken.
int TStringGrid::ColCount() const { return kCols; }
int TStringGrid::RowCount() const {
  auto l = Lock();
  return rows_;
}
void TStringGrid::SetRowCount(int rows) {
  {
    auto l = Lock();
    // A negative count becomes 0. With the width fixed at kCols, resizing the row-major vector
    // keeps the cells of the rows that stay and drops or adds whole rows at the end.
    rows_ = rows < 0 ? 0 : rows;
    cells_.resize(static_cast<std::size_t>(rows_) * kCols);
  }
  Changed();
}
std::string TStringGrid::Cell(int col, int row) const {
  auto l = Lock();
  // Out-of-range cells read as empty text.
  if (col < 0 || col >= kCols || row < 0 || row >= rows_) return {};
  return cells_[static_cast<std::size_t>(row * kCols + col)];
}
void TStringGrid::SetCell(int col, int row, std::string text) {
  {
    auto l = Lock();
    // An out-of-range write is ignored and, because it returns before Changed, does not count as a
    // change.
    if (col < 0 || col >= kCols || row < 0 || row >= rows_) return;
    cells_[static_cast<std::size_t>(row * kCols + col)] = std::move(text);
  }
  Changed();
}

void TFileDialog::SetRunner(Runner runner) {
  std::lock_guard l(mutex_);
  runner_ = std::move(runner);
}
bool TFileDialog::Execute() {
  // Runner and folder are copied under the lock and the runner is called unlocked, so a dialog
  // that blocks does not hold mutex_ against FileName or SetInitialDir.
  Runner runner;
  std::string dir;
  {
    std::lock_guard l(mutex_);
    runner = runner_;
    dir = initialDir_;
  }
  if (!runner) return false;
  const auto chosen = runner(dir);
  // On cancel, FileName() keeps the file chosen before.
  if (!chosen) return false;
  std::lock_guard l(mutex_);
  fileName_ = *chosen;
  return true;
}
std::string TFileDialog::FileName() const {
  std::lock_guard l(mutex_);
  return fileName_;
}
std::string TFileDialog::InitialDir() const {
  std::lock_guard l(mutex_);
  return initialDir_;
}
void TFileDialog::SetInitialDir(std::string dir) {
  std::lock_guard l(mutex_);
  initialDir_ = std::move(dir);
}

}  // namespace ps::app
