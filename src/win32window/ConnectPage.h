#pragma once
// Page "連接": the port box, its list showing the device behind each port.

#include <string>
#include <vector>

#include "win32window/Panel.h"

namespace zqx::win32 {

class ConnectPage : public Panel {
 public:
  ConnectPage(const PageContext& context, HWND parent);

  // FillPortList: the ports listed at start, the box's text the port name.
  void FillPortList();
  // The user is done with the box: a device path becomes a port name. False
  // when that failed (its error was shown).
  bool CommitPortName();

 private:
  std::optional<LRESULT> Message(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ComboBox3Change(const std::wstring& text);
  void ShowDevice();

  HWND ComboBox3;
  HWND deviceLabel_;
  std::vector<std::wstring> devices_;  // behind each entry of the box
};

}  // namespace zqx::win32
