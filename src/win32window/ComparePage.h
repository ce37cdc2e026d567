#pragma once
// Page "比對": comparison on or off, the table and the compare field, and
// the three return fields with their labels.

#include "win32window/Panel.h"

namespace zqx::win32 {

class ComparePage : public Panel {
 public:
  ComparePage(const PageContext& context, HWND parent);

  void LoadFromSettings();
  // TabSheet4Show: the data-source settings applied again, the tables listed.
  void Shown();

  ChoiceBox TableChoice() const { return ChoiceOf(ComboBox4); }
  // Shows the box and takes its text as the compare table.
  void SetTableChoice(const ChoiceBox& box);

 private:
  void ComboBox4Change(const std::wstring& table);

  HWND CheckBox1, ComboBox4, ComboBox5;
  HWND CheckBox2, CheckBox3, CheckBox4;
  HWND Edit2, Edit3, Edit4;
  HWND ComboBox6, ComboBox7, ComboBox8;
};

}  // namespace zqx::win32
