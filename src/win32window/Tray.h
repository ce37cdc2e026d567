#pragma once
// The notification-area icon: the program's icon, the application title as
// its tip, a pop-up menu on a right click (the main form's tray menu: 還原,
// a separator, 結束); left clicks do nothing.

#include <windows.h>

#include <string>

namespace zqx::win32 {

// The tray icon's messages to its window.
inline constexpr UINT kTrayMessage = WM_APP + 1;
// The menu's entries, as WM_COMMAND ids.
inline constexpr UINT kRestoreCommand = 101;
inline constexpr UINT kQuitCommand = 102;

class Tray {
 public:
  Tray(HWND window, HICON icon, std::wstring tip);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Adds the icon (again, after the taskbar was made anew); false when the
  // system has no notification area now.
  bool Add();
  void Remove();
  bool Shown() const { return shown_; }
  // A notice beside the icon, without a box that waits for a click.
  void Notify(const std::wstring& title, const std::wstring& text);

  // The pop-up menu; the caller destroys it.
  static HMENU MakeMenu();
  // The menu at the cursor; its choice reaches the window as WM_COMMAND.
  void OpenMenu();

 private:
  NOTIFYICONDATAW Data() const;

  HWND window_;
  HICON icon_;
  std::wstring tip_;
  bool shown_ = false;
};

}  // namespace zqx::win32
