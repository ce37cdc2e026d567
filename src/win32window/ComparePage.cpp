#include "win32window/ComparePage.h"

#include "win32window/Wide.h"

namespace zqx::win32 {

ComparePage::ComparePage(const PageContext& context, HWND parent, ComparePageModel& model)
    : Panel(context, parent, "TabSheet4"), model_(model) {
  CheckBox1 = CheckBox("CheckBox1", L"啟用比對", 16, 12, 200, 20);
  Label(L"資料表:", 16, 46);
  ComboBox4 = EditableBox("ComboBox4", 100, 42, 220);
  Label(L"比對欄位:", 16, 80);
  ComboBox5 = EditableBox("ComboBox5", 100, 76, 220);

  const struct {
    const char* check;
    const wchar_t* caption;
    const char* label;
    const char* column;
  } rows[] = {
      {"CheckBox2", L"回傳欄位1", "Edit2", "ComboBox6"},
      {"CheckBox3", L"回傳欄位2", "Edit3", "ComboBox7"},
      {"CheckBox4", L"回傳欄位3", "Edit4", "ComboBox8"},
  };
  for (int i = 0; i < ComparePageModel::kReturnFields; ++i) {
    const int top = 124 + 36 * i;
    HWND check = checks_[i] = CheckBox(rows[i].check, rows[i].caption, 16, top, 100, 20);
    labels_[i] = Edit(rows[i].label, 120, top - 1, 120, 22);
    columns_[i] = EditableBox(rows[i].column, 250, top - 1, 220);
    OnClick(check, [this, i, check] { model_.SetReturnEnabled(i, IsChecked(check)); });
    OnEdited(labels_[i], [this, i](const std::wstring& text) { model_.SetReturnLabel(i, ToNarrow(text)); });
    OnUserChange(columns_[i], [this, i](const std::wstring& text) { model_.ChooseReturnColumn(i, ToNarrow(text)); });
  }

  OnClick(CheckBox1, [this] { model_.SetCompareEnabled(IsChecked(CheckBox1)); });
  OnUserChange(ComboBox4, [this](const std::wstring& text) { model_.ChooseTable(ToNarrow(text)); });
  OnUserChange(ComboBox5, [this](const std::wstring& text) { model_.ChooseCompareField(ToNarrow(text)); });
  model_.OnChange([this] { Refresh(); });
  Refresh();
}

void ComparePage::Refresh() {
  const Loading loading(loading_);
  SetChecked(CheckBox1, model_.CompareEnabled());
  ShowChoice(ComboBox4, model_.Table());
  ShowChoice(ComboBox5, model_.CompareField());
  for (int i = 0; i < ComparePageModel::kReturnFields; ++i) {
    const ReturnField field = model_.Return(i);
    SetChecked(checks_[i], field.enabled);
    ShowText(labels_[i], FromNarrow(field.label));
    ShowChoice(columns_[i], field.column);
  }
}

}  // namespace zqx::win32
