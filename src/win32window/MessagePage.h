#pragma once
// Page "訊息": the display's auto-close and its seconds, the line spacing,
// and the test message.

#include "win32window/Panel.h"

namespace zqx::win32 {

class MessagePage : public Panel {
 public:
  MessagePage(const PageContext& context, HWND parent);
  void LoadFromSettings();

 private:
  void SecondsTyped(const std::wstring& text);
  void SecondsStepped(int delta);
  void TestTextEdited(const std::wstring& text);

  HWND CheckBox5;
  HWND Edit5;
  HWND UpDown1;
  HWND ComboBox10;
  HWND Edit7;
};

}  // namespace zqx::win32
