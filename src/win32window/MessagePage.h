#pragma once
// Page "訊息": the display's auto-close and its seconds, the line spacing,
// and the test message.

#include "forms/MessagePageModel.h"
#include "win32window/DescribedControls.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class MessagePage : public Panel {
 public:
  MessagePage(const PageContext& context, HWND parent, MessagePageModel& model);

 private:
  void Refresh();
  void TestTextEdited(const std::wstring& text);

  MessagePageModel& model_;
  DescribedControls controls_;
  HWND autoCloseCheck_;
  HWND secondsEdit_;
  HWND secondsUpDown_;
  HWND spacingList_;
  HWND testTextEdit_;
};

}  // namespace zqx::win32
