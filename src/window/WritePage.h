#pragma once
// Page "寫入", showing its model: writing enabled, the data file's prefix
// and the date column.

#include <QWidget>

#include "forms/WritePageModel.h"

class QCheckBox;
class QLineEdit;

namespace zqx::window {

class WritePage : public QWidget {
  Q_OBJECT
 public:
  explicit WritePage(WritePageModel& model, QWidget* parent = nullptr);

 private:
  void Refresh();

  WritePageModel& model_;
  QCheckBox* writeCheck_;
  QLineEdit* prefixEdit_;
  QCheckBox* dateColumnCheck_;
};

}  // namespace zqx::window
