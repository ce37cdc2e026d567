#pragma once
// Page "比對": comparison on or off, the table and the compare field, and
// the three return fields with their labels.

#include "forms/ComparePageModel.h"
#include "win32window/DescribedControls.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class ComparePage : public Panel {
 public:
  ComparePage(const PageContext& context, HWND parent, ComparePageModel& model);

 private:
  void Refresh();

  ComparePageModel& model_;
  DescribedControls controls_;
  HWND compareCheck_;
  HWND tableBox_;
  HWND compareFieldBox_;
  HWND returnChecks_[ComparePageModel::kReturnFields] = {};
  HWND returnLabels_[ComparePageModel::kReturnFields] = {};
  HWND returnColumns_[ComparePageModel::kReturnFields] = {};
};

}  // namespace zqx::win32
