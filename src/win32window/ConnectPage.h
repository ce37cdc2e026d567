#pragma once
// Page "連接": the port box, its list showing the device behind each port,
// and the check box that makes the start-up connect.

#include "forms/ConnectPageModel.h"
#include "win32window/DescribedControls.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class ConnectPage : public Panel {
 public:
  ConnectPage(const PageContext& context, HWND parent, ConnectPageModel& model);

  // Enter: when the port box has the focus, the user is done with it.
  void EnterPressed(HWND focus);
  // The owner-drawn box's item heights and list width for the layout's DPI;
  // called again after the DPI changed.
  void FollowDpi();

 private:
  std::optional<LRESULT> Message(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Refresh();

  ConnectPageModel& model_;
  DescribedControls controls_;
  HWND portBox_;
  HWND deviceLabel_;
  HWND autoConnectCheck_;
};

}  // namespace zqx::win32
