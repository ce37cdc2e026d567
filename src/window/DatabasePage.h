#pragma once
// Page "資料庫", showing its model: the data-source kind tree, the
// connection-string and file panels on hidden tabs, and the actions Define,
// Test and Browse.

#include <QWidget>

#include "forms/DatabasePageModel.h"

class QLineEdit;
class QStackedWidget;
class QTreeWidget;

namespace zqx::window {

class DatabasePage : public QWidget {
  Q_OBJECT
 public:
  explicit DatabasePage(DatabasePageModel& model, QWidget* parent = nullptr);

  void FocusTree();

 private:
  void Refresh();

  DatabasePageModel& model_;
  QTreeWidget* kindTree_;
  // The connection-string panel and the database-file panel, one shown.
  QStackedWidget* definitionPanels_;
  QLineEdit* connectionStringEdit_;
  QLineEdit* databaseFileEdit_;
  bool selecting_ = false;  // the view selects a node: no click
  bool expanded_ = false;
};

}  // namespace zqx::window
