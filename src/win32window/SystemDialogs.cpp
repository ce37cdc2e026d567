/*
 * Shows the modal boxes and dialogs, and can shut them all down. CloseAll sets closed_, which
 * nothing here resets; from then on each request returns at once without a window, giving false or
 * no value where an answer is expected. Callers therefore see a shutdown as if the user had
 * cancelled.
 */
#include "win32window/SystemDialogs.h"

#include <commdlg.h>

#include <vector>

#include "win32window/ConnectionStringDialog.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

std::optional<std::wstring> OpenFileDialog(HWND owner, const std::wstring& filterName,
                                           const std::wstring& pattern) {
  // "name\0pattern\0\0"
  std::wstring filter = filterName + L'\0' + pattern + L'\0' + L'\0';
  // The leading null matters as well as the size: text already in this buffer would be taken as
  // the initial file name.
  std::vector<wchar_t> path(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  // Zero means a cancelled dialog or a failed one; both come back as no path.
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return std::wstring(path.data());
}

void SystemDialogs::Message(const std::wstring& title, const std::wstring& text) {
  if (!closed_) MessageBoxW(owner_, text.c_str(), title.c_str(), MB_OK);
}

void SystemDialogs::Error(const std::wstring& title, const std::wstring& text) {
  if (!closed_) MessageBoxW(owner_, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

bool SystemDialogs::Confirm(const std::string& title, const std::string& text) {
  // The same answer as Cancel, so an action awaiting consent does not go ahead during shutdown.
  if (closed_) return false;
  return MessageBoxW(owner_, Wide(text).c_str(), Wide(title).c_str(),
                     MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1) == IDOK;
}

void SystemDialogs::Warning(const std::wstring& title, const std::wstring& text) {
  // With no owner the box disables no other window while it is open.
  if (!closed_) MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK);
}

std::optional<std::string> SystemDialogs::OpenFile(const FileFilter& filter) {
  if (closed_) return std::nullopt;
  const auto path = OpenFileDialog(owner_, Wide(filter.caption), Wide(filter.pattern));
  if (!path) return std::nullopt;
  return Utf8(*path);
}

std::optional<std::string> SystemDialogs::EditConnectionString(const std::string& current) {
  if (closed_) return std::nullopt;
  ConnectionStringDialog dialog(owner_, current);
  return dialog.RunModal();
}

void SystemDialogs::CloseAll() {
  // Set before the closing starts, so that code resuming after one closed box cannot open the
  // next.
  closed_ = true;
  // The message boxes, the open-file dialog and the editor of this thread.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        // #32770 is the system's own dialog class, which covers message boxes and the open-file
        // dialog; the editor has a class of its own.
        if (lstrcmpW(name, L"#32770") == 0 || lstrcmpW(name, kConnectionStringDialogClass) == 0) {
          // Posted rather than sent: each dialog closes later in its own modal loop, after the
          // enumeration is done.
          PostMessageW(window, WM_CLOSE, 0, 0);
        }
        // Going on past a match reaches dialogs that are stacked on one another.
        return TRUE;
      },
      0);
}

}  // namespace zqx::win32
