#pragma once
// The review page: every answer in a table, rows whose answers have hints marked with the
// hint's sign and its texts as tooltips, the selected row's hints below the table (read out
// by screen readers too) and how many hints there are.
#include <QObject>
#include <QString>

#include "app/form.h"

class QBoxLayout;
class QLabel;
class QTableWidget;
class QWidget;

namespace ps::view {

class ReviewPage final : public QObject {
 public:
  // Adds the table and the lines below it to `layout` of the review page `page`.
  ReviewPage(app::TForm1& form, QWidget* page, QBoxLayout* layout);
  // Shows the answers and their hints as the form holds them; on every change of the form.
  // `pageShown`: the hints are worked out only while the page is shown.
  void Refresh(bool pageShown);
  QTableWidget* Table() const { return table_; }

 private:
  void RefreshHints();
  void ShowRowHints();

  app::TForm1& form_;
  QTableWidget* table_ = nullptr;
  QLabel* rowHints_ = nullptr;  // the selected row's hints
  QWidget* countRow_ = nullptr;
  QLabel* countIcon_ = nullptr;
  QLabel* count_ = nullptr;
  QString shown_;  // what the marks and the count show now, to repaint on a change
};

}  // namespace ps::view
