#pragma once
// Every message box and dialog the window opens, behind one interface: the
// program shows the system's (SystemDialogs), tests answer them.

#include <windows.h>

#include <optional>
#include <string>

namespace zqx::win32 {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A plain modal box with the text and an OK button.
  virtual void Message(const std::wstring& title, const std::wstring& text) = 0;
  // The top-level error box: error icon, the title as caption, OK.
  virtual void Error(const std::wstring& title, const std::wstring& text) = 0;
  // A question with OK (the default) and Cancel; true only for OK.
  virtual bool Confirm(const std::wstring& title, const std::wstring& text) = 0;
  // The single-instance refusal: no owner, no icon, only OK.
  virtual void Warning(const std::wstring& title, const std::wstring& text) = 0;
  // An open-file dialog with one filter ("Access File (*.mdb)", "*.mdb"):
  // the chosen file's full path, or nothing when cancelled.
  virtual std::optional<std::wstring> OpenFile(const std::wstring& filterName,
                                               const std::wstring& pattern) = 0;
  // The connection-string editor: the confirmed string (narrow), or nothing
  // when cancelled. `current` is the string in effect (narrow).
  virtual std::optional<std::string> EditConnectionString(const std::string& current) = 0;
  // The program is ending: every box and dialog open now closes as if
  // cancelled, and any opened later returns at once the same way.
  virtual void CloseAll() = 0;
  // The window that owns the boxes (none before the window exists).
  void SetOwner(HWND owner) { owner_ = owner; }

 protected:
  HWND owner_ = nullptr;
};

}  // namespace zqx::win32
