#pragma once
// The refused second copy brings the running one forward: it finds the
// running copy's main window (the main window's class, in this desktop) and
// posts it the tray menu's "還原", which restores it from the tray and puts
// it in front.

#include <windows.h>

namespace zqx::win32 {

// True when another main window than `self` was asked to come forward.
bool BringRunningCopyForward(HWND self);

}  // namespace zqx::win32
