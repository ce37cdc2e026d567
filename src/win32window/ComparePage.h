#pragma once
// Page "比對": comparison on or off, the table and the compare field, and
// the three return fields with their labels.

#include "forms/ComparePageModel.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class ComparePage : public Panel {
 public:
  ComparePage(const PageContext& context, HWND parent, ComparePageModel& model);

 private:
  void Refresh();

  ComparePageModel& model_;
  HWND CheckBox1, ComboBox4, ComboBox5;
  HWND checks_[ComparePageModel::kReturnFields] = {};   // CheckBox2 to CheckBox4
  HWND labels_[ComparePageModel::kReturnFields] = {};   // Edit2 to Edit4
  HWND columns_[ComparePageModel::kReturnFields] = {};  // ComboBox6 to ComboBox8
};

}  // namespace zqx::win32
