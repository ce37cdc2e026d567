#pragma once
// Page "資料庫": the data-source kind tree, the connection-string and file
// panels on hidden tabs, and Define, Test and Browse.

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "forms/DatabasePageModel.h"
#include "win32window/DescribedControls.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class DatabasePage : public Panel {
 public:
  DatabasePage(const PageContext& context, HWND parent, DatabasePageModel& model);

  // The page was shown while enabled: the tree takes the keyboard focus.
  void FocusTree() { SetFocus(kindTree_); }

 private:
  void Refresh();
  // NM_CUSTOMDRAW of the kind tree.
  LRESULT DrawSelectionWithoutFocus(NMTVCUSTOMDRAW& draw) const;

  DatabasePageModel& model_;
  DescribedControls controls_;
  HWND kindTree_;
  HTREEITEM root_ = nullptr;
  std::vector<HTREEITEM> kinds_;  // in the order of the kinds
  HWND connectionStringEdit_;
  HWND databaseFileEdit_;
  // The panels beside the tree, one shown.
  HWND stringPanel_;
  HWND filePanel_;
};

}  // namespace zqx::win32
