#pragma once
// Page "比對", showing its model: comparison on or off, the table and compare
// field, and three return fields (check box, label, column).

#include <functional>

#include <QWidget>

#include "forms/ComparePageModel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace zqx::window {

class ComparePage : public QWidget {
  Q_OBJECT
 public:
  explicit ComparePage(ComparePageModel& model, QWidget* parent = nullptr);

 private:
  void Refresh();
  void FollowText(QComboBox* box, std::function<void(const QString&)> changed);

  ComparePageModel& model_;
  QCheckBox* compareCheck_;
  QComboBox* tableBox_;
  QComboBox* compareFieldBox_;
  QCheckBox* returnChecks_[ComparePageModel::kReturnFields];
  QLineEdit* returnLabels_[ComparePageModel::kReturnFields];
  QComboBox* returnColumns_[ComparePageModel::kReturnFields];
  bool refreshing_ = false;
};

}  // namespace zqx::window
