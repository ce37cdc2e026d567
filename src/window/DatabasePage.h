#pragma once
// Page "資料庫": the data-source kind tree, the connection-string and file
// panels on hidden tabs, and the actions Define, Test and Browse.

#include <functional>
#include <string>

#include <QWidget>

#include "window/PageContext.h"

class QAction;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace zqx::window {

class DatabasePage : public QWidget {
  Q_OBJECT
 public:
  explicit DatabasePage(const PageContext& context, QWidget* parent = nullptr);

  // The fields from the settings, the tree's root expanded and the node of
  // the kind selected, and the kind's panel shown.
  void LoadFromSettings();
  // TabSheet1Show: the tree takes the focus while the page is enabled.
  void Shown();

  // Define confirmed a new string (narrow); the window applies it.
  std::function<void(const std::string&)> onDefined;

  QAction* acADOConnect;
  QAction* acConnTest;
  QAction* acOPACC;

 private:
  void TreeView1Click();
  void ShowPanel();
  void ShowConnectionString();
  void acADOConnectExecute();
  void acConnTestExecute();
  void acOPACCExecute();

  PageContext context_;
  QTreeWidget* TreeView1;
  QStackedWidget* PageControl2;
  QLineEdit* Edit1;
  QLineEdit* Edit6;
  bool selecting_ = false;  // the program selects a node: no click
};

}  // namespace zqx::window
