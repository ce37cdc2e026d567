/*
 * Manages one notification-area icon and its pop-up menu on behalf of a window. Add must succeed
 * before Notify or Remove has an effect, as both return early while shown_ is false. Icon events
 * and menu choices come back to that window as messages.
 */
#include "win32window/Tray.h"

#include <shellapi.h>

#include "forms/ControlNames.h"
#include "forms/FormDescriptions.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

Tray::Tray(HWND window, HICON icon, std::wstring tip) : window_(window), icon_(icon), tip_(std::move(tip)) {}

Tray::~Tray() { Remove(); }

NOTIFYICONDATAW Tray::Data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  // Window and id together name the icon, so adding, changing and deleting it must all use the
  // same pair.
  data.uID = 1;
  return data;
}

bool Tray::Add() {
  NOTIFYICONDATAW data = Data();
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = icon_;
  // Longer text is cut to fit and still ends with a null.
  lstrcpynW(data.szTip, tip_.c_str(), ARRAYSIZE(data.szTip));
  shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  return shown_;
}

void Tray::Remove() {
  if (!shown_) return;
  NOTIFYICONDATAW data = Data();
  Shell_NotifyIconW(NIM_DELETE, &data);
  shown_ = false;
}

void Tray::Notify(const std::wstring& title, const std::wstring& text) {
  if (!shown_) return;
  NOTIFYICONDATAW data = Data();
  // NIF_INFO alone leaves the icon, tip and callback message as Add set them.
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  lstrcpynW(data.szInfoTitle, title.c_str(), ARRAYSIZE(data.szInfoTitle));
  lstrcpynW(data.szInfo, text.c_str(), ARRAYSIZE(data.szInfo));
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

HMENU Tray::MakeMenu() {
  HMENU menu = CreatePopupMenu();
  for (const MenuEntry& entry : TrayMenu()) {
    if (entry.action.empty()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      // Every action but kRestoreAction becomes the quit command, so a new menu entry needs a
      // command of its own here.
      const UINT command = entry.action == control_names::main_form::kRestoreAction ? kRestoreCommand : kQuitCommand;
      AppendMenuW(menu, MF_STRING, command, Wide(entry.caption).c_str());
    }
  }
  return menu;
}

void Tray::OpenMenu() {
  HMENU menu = MakeMenu();
  POINT cursor{};
  GetCursorPos(&cursor);
  // The menu closes when the user clicks elsewhere only while the window is in front.
  SetForegroundWindow(window_);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, window_, nullptr);
  // Makes the window's queue turn once after the menu, without which the next opening may close at
  // once.
  PostMessageW(window_, WM_NULL, 0, 0);
  // TrackPopupMenu returns only when the menu is closed, so it can be destroyed here.
  DestroyMenu(menu);
}

}  // namespace zqx::win32
