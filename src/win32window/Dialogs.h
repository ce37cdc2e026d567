#pragma once
// Every message box and dialog the window opens, behind one interface: the
// program shows the system's (SystemDialogs), tests answer them. The page
// models ask through the UserDialogs part; the boxes take UTF-16.

#include <windows.h>

#include <string>

#include "forms/UserDialogs.h"

namespace zqx::win32 {

class Dialogs : public UserDialogs {
 public:
  // A plain modal box with the text and an OK button.
  virtual void Message(const std::wstring& title, const std::wstring& text) = 0;
  // The top-level error box: error icon, the title as caption, OK.
  virtual void Error(const std::wstring& title, const std::wstring& text) = 0;
  // The single-instance refusal: no owner, no icon, only OK.
  virtual void Warning(const std::wstring& title, const std::wstring& text) = 0;
  // The window that owns the boxes (none before the window exists).
  void SetOwner(HWND owner) { owner_ = owner; }

 protected:
  HWND owner_ = nullptr;
};

}  // namespace zqx::win32
