#pragma once
// Page "寫入": recording on or off, the data file's prefix, the date column.

#include "forms/WritePageModel.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class WritePage : public Panel {
 public:
  WritePage(const PageContext& context, HWND parent, WritePageModel& model);

 private:
  void Refresh();

  WritePageModel& model_;
  HWND CheckBox6;
  HWND Edit8;
  HWND CheckBox7;
};

}  // namespace zqx::win32
