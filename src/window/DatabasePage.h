#pragma once
// Page "資料庫", showing its model: the data-source kind tree, the
// connection-string and file panels on hidden tabs, and the actions Define,
// Test and Browse.

#include <QWidget>

#include "forms/DatabasePageModel.h"

class QAction;
class QLineEdit;
class QStackedWidget;
class QTreeWidget;

namespace zqx::window {

class DatabasePage : public QWidget {
  Q_OBJECT
 public:
  explicit DatabasePage(DatabasePageModel& model, QWidget* parent = nullptr);

  void FocusTree();

  QAction* acADOConnect;
  QAction* acConnTest;
  QAction* acOPACC;

 private:
  void Refresh();

  DatabasePageModel& model_;
  QTreeWidget* TreeView1;
  QStackedWidget* PageControl2;
  QLineEdit* Edit1;
  QLineEdit* Edit6;
  bool selecting_ = false;  // the view selects a node: no click
  bool expanded_ = false;
};

}  // namespace zqx::window
