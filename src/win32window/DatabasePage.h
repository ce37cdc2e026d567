#pragma once
// Page "資料庫": the data-source kind tree, the connection-string and file
// panels on hidden tabs, and Define, Test and Browse.

#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "forms/DatabasePageModel.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class DatabasePage : public Panel {
 public:
  DatabasePage(const PageContext& context, HWND parent, DatabasePageModel& model);

  // The page was shown while enabled: the tree takes the keyboard focus.
  void FocusTree() { SetFocus(TreeView1); }

 private:
  void Refresh();
  // NM_CUSTOMDRAW of the kind tree.
  LRESULT DrawSelectionWithoutFocus(NMTVCUSTOMDRAW& draw) const;

  DatabasePageModel& model_;
  HWND TreeView1;
  HTREEITEM root_ = nullptr;
  HTREEITEM kinds_[4] = {};
  std::unique_ptr<Panel> PageControl2;
  std::unique_ptr<Panel> TabSheet7;  // the connection string
  std::unique_ptr<Panel> TabSheet8;  // the database file
  HWND Edit1;
  HWND Edit6;
};

}  // namespace zqx::win32
