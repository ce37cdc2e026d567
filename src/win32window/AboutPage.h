#pragma once
// Page "關於": the program's picture and the folder it keeps its files in.

#include "app/AboutPageModel.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class AboutPage : public Panel {
 public:
  AboutPage(const PageContext& context, HWND parent, const AboutPageModel& model);

 private:
  std::optional<LRESULT> Message(UINT message, WPARAM wParam, LPARAM lParam) override;

  HWND Image1;
};

}  // namespace zqx::win32
