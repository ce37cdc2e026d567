#pragma once
// Page "寫入": recording on or off, the data file's prefix, the date column.

#include "forms/WritePageModel.h"
#include "win32window/DescribedControls.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class WritePage : public Panel {
 public:
  WritePage(const PageContext& context, HWND parent, WritePageModel& model);

 private:
  void Refresh();

  WritePageModel& model_;
  DescribedControls controls_;
  HWND writeCheck_;
  HWND prefixEdit_;
  HWND dateColumnCheck_;
};

}  // namespace zqx::win32
