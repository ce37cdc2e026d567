#include "win32window/WritePage.h"

#include "win32window/Wide.h"

namespace zqx::win32 {

WritePage::WritePage(const PageContext& context, HWND parent) : Panel(context, parent, "TabSheet2") {
  Settings& settings = context_.program.settings();
  CheckBox6 = CheckBox("CheckBox6", L"啟用寫入", 16, 16, 200, 20);
  // The group's controls stand at the group's place plus their own.
  Group("GroupBox1", L"寫入文字檔", 16, 52, 480, 110);
  Label(L"文字檔前置碼:", 16 + 16, 52 + 34);
  Edit8 = Edit("Edit8", 16 + 112, 52 + 30, 150, 22);
  Label(L"+ yyyy-mmdd-NN.txt", 16 + 270, 52 + 34);
  CheckBox7 = CheckBox("CheckBox7", L"日期欄位", 16 + 16, 52 + 70, 200, 20);

  OnClick(CheckBox6, [this, &settings] { settings.WriteEnabled = IsChecked(CheckBox6); });
  OnClick(CheckBox7, [this, &settings] { settings.DateColumn = IsChecked(CheckBox7); });
  // An edited prefix names the data file from the next Connect on, and is saved at quit.
  OnEdited(Edit8, [&settings](const std::wstring& text) { settings.TextFilePrefix = ToNarrow(text); });
}

void WritePage::LoadFromSettings() {
  const Settings& settings = context_.program.settings();
  loading_ = true;
  SetChecked(CheckBox6, settings.WriteEnabled);
  SetText(Edit8, FromNarrow(settings.TextFilePrefix));
  SetChecked(CheckBox7, settings.DateColumn);
  loading_ = false;
}

}  // namespace zqx::win32
