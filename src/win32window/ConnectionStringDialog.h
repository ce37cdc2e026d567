#pragma once
// The connection-string editor of "定義": edit the string, or start it from
// an ODBC data source, an ODBC driver or a data link file; a password goes
// into a field of its own and is never shown.

#include <memory>
#include <optional>
#include <string>

#include "platform/MessageBox.h"
#include "forms/ConnectionStringEditor.h"
#include "win32window/Controls.h"
#include "win32window/DescribedControls.h"
#include "win32window/Target.h"

namespace zqx::win32 {

inline constexpr wchar_t kConnectionStringDialogClass[] = L"ZqxConnEditForm";

// Problems with the string are said under the fields (it is the dialog's own
// message sink); the dialog stays open.
class ConnectionStringDialog : private MessageSink, public Target {
 public:
  // Opens the dialog (shown, not yet modal). current: the string in effect (narrow).
  ConnectionStringDialog(HWND owner, const std::string& current);

  // Runs until OK confirms a string, Cancel or closing: the confirmed string
  // (narrow), or nothing. The owner is disabled meanwhile.
  std::optional<std::string> RunModal();

  // OK: ends the dialog only when the string can be confirmed.
  void Accept();
  void Cancel();
  bool Done() const { return done_; }
  const std::optional<std::string>& Result() const { return result_; }

 private:
  void ShowMessage(const std::string& utf8Text) override;
  void ShowError(const std::string& utf8Text) override { ShowMessage(utf8Text); }
  std::optional<LRESULT> Message(UINT message, WPARAM wParam, LPARAM lParam) override;
  // A list's entry was chosen: the string it starts, if any, fills the field.
  void Start(const std::optional<std::string>& string);
  void ChooseDataLinkFile();

  HWND owner_;
  ConnectionStringEditor editor_;
  Layout layout_;
  std::unique_ptr<DescribedControls> controls_;
  HWND stringEdit_ = nullptr;
  HWND passwordEdit_ = nullptr;
  HWND problem_ = nullptr;
  bool done_ = false;
  std::optional<std::string> result_;
};

}  // namespace zqx::win32
