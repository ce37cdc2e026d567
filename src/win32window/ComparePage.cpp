#include "win32window/ComparePage.h"

#include "lookup/DataSources.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

ComparePage::ComparePage(const PageContext& context, HWND parent) : Panel(context, parent, "TabSheet4") {
  Settings& s = context_.program.settings();
  CheckBox1 = CheckBox("CheckBox1", L"啟用比對", 16, 12, 200, 20);
  Label(L"資料表:", 16, 46);
  ComboBox4 = EditableBox("ComboBox4", 100, 42, 220);
  Label(L"比對欄位:", 16, 80);
  ComboBox5 = EditableBox("ComboBox5", 100, 76, 220);

  struct Row {
    HWND& check;
    const char* checkName;
    const wchar_t* caption;
    HWND& label;
    const char* labelName;
    HWND& column;
    const char* columnName;
    bool& enabled;
    std::string& labelText;
    std::string& columnText;
  };
  const Row rows[] = {
      {CheckBox2, "CheckBox2", L"回傳欄位1", Edit2, "Edit2", ComboBox6, "ComboBox6", s.Return1Enabled,
       s.Return1Label, s.Return1Column},
      {CheckBox3, "CheckBox3", L"回傳欄位2", Edit3, "Edit3", ComboBox7, "ComboBox7", s.Return2Enabled,
       s.Return2Label, s.Return2Column},
      {CheckBox4, "CheckBox4", L"回傳欄位3", Edit4, "Edit4", ComboBox8, "ComboBox8", s.Return3Enabled,
       s.Return3Label, s.Return3Column},
  };
  int top = 124;
  for (const Row& row : rows) {
    row.check = CheckBox(row.checkName, row.caption, 16, top, 100, 20);
    row.label = Edit(row.labelName, 120, top - 1, 120, 22);
    row.column = EditableBox(row.columnName, 250, top - 1, 220);
    HWND check = row.check;
    bool& enabled = row.enabled;
    OnClick(check, [check, &enabled] { enabled = IsChecked(check); });
    std::string& labelText = row.labelText;
    OnEdited(row.label, [&labelText](const std::wstring& text) { labelText = ToNarrow(text); });
    std::string& columnText = row.columnText;
    OnUserChange(row.column, [&columnText](const std::wstring& text) { columnText = ToNarrow(text); });
    top += 36;
  }

  OnClick(CheckBox1, [this, &s] { s.CompareEnabled = IsChecked(CheckBox1); });
  OnUserChange(ComboBox5, [&s](const std::wstring& text) { s.CompareField = ToNarrow(text); });
  OnUserChange(ComboBox4, [this, &s](const std::wstring& text) {
    s.CompareTable = ToNarrow(text);
    ComboBox4Change(text);
  });
}

void ComparePage::LoadFromSettings() {
  const Settings& s = context_.program.settings();
  loading_ = true;
  SetChecked(CheckBox1, s.CompareEnabled);
  SetText(ComboBox4, FromNarrow(s.CompareTable));
  SetText(ComboBox5, FromNarrow(s.CompareField));
  SetChecked(CheckBox2, s.Return1Enabled);
  SetChecked(CheckBox3, s.Return2Enabled);
  SetChecked(CheckBox4, s.Return3Enabled);
  SetText(Edit2, FromNarrow(s.Return1Label));
  SetText(Edit3, FromNarrow(s.Return2Label));
  SetText(Edit4, FromNarrow(s.Return3Label));
  SetText(ComboBox6, FromNarrow(s.Return1Column));
  SetText(ComboBox7, FromNarrow(s.Return2Column));
  SetText(ComboBox8, FromNarrow(s.Return3Column));
  loading_ = false;
}

void ComparePage::Shown() {
  ChoiceBox tables = TableChoice();
  ComparePageShown(context_.program.settings(), context_.program.connection(), tables, context_.messages);
  SetTableChoice(tables);
}

void ComparePage::SetTableChoice(const ChoiceBox& box) {
  loading_ = true;
  ShowChoice(ComboBox4, box);
  loading_ = false;
  context_.program.settings().CompareTable = box.text;
}

// The table the user chose or typed: its fields listed into the four field
// boxes, whose texts stay.
void ComparePage::ComboBox4Change(const std::wstring& text) {
  const std::string table = ToNarrow(text);
  const Loading loading(loading_);
  for (HWND box : {ComboBox5, ComboBox6, ComboBox7, ComboBox8}) {
    ChoiceBox choice = ChoiceOf(box);
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    SetText(box, FromNarrow(choice.text));
    FillFieldList(context_.program.connection(), table, choice, context_.messages);
    ShowChoice(box, choice);
  }
}

}  // namespace zqx::win32
