#include "win32window/WritePage.h"

#include "win32window/Wide.h"

namespace zqx::win32 {

WritePage::WritePage(const PageContext& context, HWND parent, WritePageModel& model)
    : Panel(context, parent, "TabSheet2"), model_(model) {
  CheckBox6 = CheckBox("CheckBox6", L"啟用寫入", 16, 16, 200, 20);
  // The group's controls stand at the group's place plus their own.
  Group("GroupBox1", L"寫入文字檔", 16, 52, 480, 110);
  Label(L"文字檔前置碼:", 16 + 16, 52 + 34);
  Edit8 = Edit("Edit8", 16 + 112, 52 + 30, 150, 22);
  Label(L"+ yyyy-mmdd-NN.txt", 16 + 270, 52 + 34);
  SetToolTip(Edit8, Wide(WritePageModel::PrefixHint()));
  CheckBox7 = CheckBox("CheckBox7", L"日期欄位", 16 + 16, 52 + 70, 200, 20);

  OnClick(CheckBox6, [this] { model_.SetWriteEnabled(IsChecked(CheckBox6)); });
  OnClick(CheckBox7, [this] { model_.SetDateColumn(IsChecked(CheckBox7)); });
  OnEdited(Edit8, [this](const std::wstring& text) { model_.SetPrefix(ToNarrow(text)); });
  model_.OnChange([this] { Refresh(); });
  Refresh();
}

void WritePage::Refresh() {
  const Loading loading(loading_);
  SetChecked(CheckBox6, model_.WriteEnabled());
  ShowText(Edit8, FromNarrow(model_.Prefix()));
  SetChecked(CheckBox7, model_.DateColumn());
}

}  // namespace zqx::win32
