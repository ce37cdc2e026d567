#include "win32window/RunningCopy.h"

#include "win32window/MainWindow.h"
#include "win32window/Tray.h"

namespace zqx::win32 {

bool BringRunningCopyForward(HWND self) {
  HWND other = nullptr;
  while ((other = FindWindowExW(nullptr, other, kMainWindowClass, nullptr)) != nullptr) {
    if (other == self) continue;
    // This process was started by the user, so it may hand the foreground on.
    DWORD process = 0;
    GetWindowThreadProcessId(other, &process);
    AllowSetForegroundWindow(process);
    return PostMessageW(other, WM_COMMAND, MAKEWPARAM(kRestoreCommand, 0), 0) != FALSE;
  }
  return false;
}

}  // namespace zqx::win32
