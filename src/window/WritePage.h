#pragma once
// Page "寫入": recording on or off, the data file's prefix, the date column.

#include <QWidget>

#include "window/PageContext.h"

class QCheckBox;
class QLineEdit;

namespace zqx::window {

class WritePage : public QWidget {
  Q_OBJECT
 public:
  explicit WritePage(const PageContext& context, QWidget* parent = nullptr);
  void LoadFromSettings();

 private:
  PageContext context_;
  QCheckBox* CheckBox6;
  QLineEdit* Edit8;
  QCheckBox* CheckBox7;
};

}  // namespace zqx::window
