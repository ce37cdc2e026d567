#pragma once
// The system's message boxes and open-file dialog, and the window's own
// connection-string editor.

#include <optional>

#include "win32window/Dialogs.h"

namespace zqx::win32 {

// GetOpenFileNameW with one filter; the chosen path, or nothing.
std::optional<std::wstring> OpenFileDialog(HWND owner, const std::wstring& filterName,
                                           const std::wstring& pattern);

class SystemDialogs : public Dialogs {
 public:
  void Message(const std::wstring& title, const std::wstring& text) override;
  void Error(const std::wstring& title, const std::wstring& text) override;
  bool Confirm(const std::string& title, const std::string& text) override;
  void Warning(const std::wstring& title, const std::wstring& text) override;
  std::optional<std::string> OpenFile(const FileFilter& filter) override;
  std::optional<std::string> EditConnectionString(const std::string& current) override;
  void CloseAll() override;

 private:
  bool closed_ = false;
};

}  // namespace zqx::win32
