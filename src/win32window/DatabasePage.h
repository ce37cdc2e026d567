#pragma once
// Page "資料庫": the data-source kind tree, the connection-string and file
// panels on hidden tabs, and Define, Test and Browse.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include <commctrl.h>

#include "win32window/Panel.h"

namespace zqx::win32 {

class DatabasePage : public Panel {
 public:
  DatabasePage(const PageContext& context, HWND parent);

  // The fields from the settings, the tree's root expanded and the node of
  // the kind selected, and the kind's panel shown.
  void LoadFromSettings();
  // TabSheet1Show: the tree takes the focus while the page is enabled.
  void Shown();

  // Define confirmed a new string (narrow); the window applies it.
  std::function<void(const std::string&)> onDefined;

 private:
  void TreeView1Click(LPARAM kind);
  void ShowPanel();
  void ShowConnectionString();
  void acADOConnectExecute();
  void acOPACCExecute();

  HWND TreeView1;
  HTREEITEM kinds_[4] = {};
  std::unique_ptr<Panel> PageControl2;
  std::unique_ptr<Panel> TabSheet7;  // the connection string
  std::unique_ptr<Panel> TabSheet8;  // the database file
  HWND Edit1;
  HWND Edit6;
  bool selecting_ = false;  // the program selects a node: no click
};

}  // namespace zqx::win32
