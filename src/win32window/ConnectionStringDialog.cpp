/*
 * Runs the connection-string editor as a modal dialog. The constructor builds and shows the
 * window, and RunModal then pumps messages until done_ is set. Choosing a data source, a driver or
 * a data link file replaces the text in the string field; Accept asks the editor to confirm that
 * text together with the password. Accept and Cancel only set result_ and done_, and RunModal does
 * the closing work and returns the result.
 */
#include "win32window/ConnectionStringDialog.h"

#include <commctrl.h>

#include <memory>
#include <vector>

#include "forms/ControlNames.h"
#include "forms/FormDescriptions.h"
#include "lookup/data/OdbcCatalog.h"
#include "win32window/SystemDialogs.h"
#include "win32window/Wide.h"

namespace zqx::win32 {
namespace {

namespace names = control_names::connection_string_editor;

int DpiOf(HWND window) {
  // Without an owner there is no window to ask, so the system's DPI is used.
  return window != nullptr ? static_cast<int>(GetDpiForWindow(window)) : static_cast<int>(GetDpiForSystem());
}

void Fill(HWND list, const std::vector<std::string>& entries, bool enabled) {
  for (const std::string& entry : entries) {
    // SendMessageW returns after the list has handled the text, so the temporary string lives long
    // enough.
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry).c_str()));
  }
  EnableWindow(list, enabled);
}

}  // namespace

ConnectionStringDialog::ConnectionStringDialog(HWND owner, const std::string& current)
    : Target(static_cast<MessageSink&>(*this)),
      owner_(owner),
      editor_(current, data::ListOdbcDataSources(), data::ListOdbcDrivers()),
      layout_(DpiOf(owner)) {
  const FormDescription& description = ConnectionStringEditorDescription();
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, layout_.Scale(description.width), layout_.Scale(description.height)};
  // The description gives the size of the client area; this adds the caption and borders around
  // it.
  AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(layout_.Dpi()));
  // Without an owner this stays zero, and the dialog opens at 20, 20.
  RECT place{0, 0, 0, 0};
  if (owner != nullptr) GetWindowRect(owner, &place);
  Create(kConnectionStringDialogClass, exStyle, style, owner, place.left + 20, place.top + 20,
         frame.right - frame.left, frame.bottom - frame.top, Wide(description.caption));
  HWND self = Target::Handle();
  SetName(self, description.name.data());
  // The controls are children of the dialog, so they can be made only after Create.
  controls_ = std::make_unique<DescribedControls>(PageContext{layout_, *this}, *this, description);
  const DescribedControls& controls = *controls_;
  stringEdit_ = controls[names::kStringEdit];
  SetText(stringEdit_, FromNarrow(editor_.StartText()));
  passwordEdit_ = controls[names::kPasswordEdit];
  problem_ = controls[names::kProblemLabel];
  ShowWindow(problem_, SW_HIDE);
  HWND sources = controls[names::kDataSourceList];
  Fill(sources, editor_.DataSourceEntries(), editor_.DataSourcesEnabled());
  HWND drivers = controls[names::kDriverList];
  Fill(drivers, editor_.DriverEntries(), editor_.DriversEnabled());

  OnCommand(sources, [this, sources](UINT code) {
    // The editor gets the position in the list, so the list must keep the order in which Fill
    // added the entries.
    if (code == CBN_SELCHANGE) Start(editor_.DataSourceChosen(static_cast<int>(SendMessageW(sources, CB_GETCURSEL, 0, 0))));
  });
  OnCommand(drivers, [this, drivers](UINT code) {
    if (code == CBN_SELCHANGE) Start(editor_.DriverChosen(static_cast<int>(SendMessageW(drivers, CB_GETCURSEL, 0, 0))));
  });
  controls.OnClick(names::kDataLinkButton, [this] { ChooseDataLinkFile(); });
  controls.OnClick(names::kOkButton, [this] { Accept(); });
  controls.OnClick(names::kCancelButton, [this] { Cancel(); });
  // Enter and Esc in the dialog.
  OnMenu(IDOK, [this] { Accept(); });
  OnMenu(IDCANCEL, [this] { Cancel(); });
  ShowWindow(self, SW_SHOW);
  SetFocus(stringEdit_);
}

void ConnectionStringDialog::Start(const std::optional<std::string>& string) {
  // Without a string the field keeps what the user has typed.
  if (string) SetText(stringEdit_, FromNarrow(*string));
}

std::optional<std::string> ConnectionStringDialog::RunModal() {
  // An owner that was already disabled is left so at the end, since someone else disabled it.
  const bool ownerWasEnabled = owner_ != nullptr && IsWindowEnabled(owner_);
  if (ownerWasEnabled) EnableWindow(owner_, FALSE);
  MSG message;
  while (!done_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The program is ending: cancelled, and the loop outside ends too.
      PostQuitMessage(static_cast<int>(message.wParam));
      Cancel();
      break;
    }
    // GetMessageW failed: neither Accept nor Cancel has ended the dialog, so result_ is still
    // empty.
    if (got == -1) break;
    // Handles Tab, and turns Enter and Esc into the IDOK and IDCANCEL commands; a message it has
    // handled must not be dispatched again.
    if (!IsDialogMessageW(Target::Handle(), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // The owner is enabled before the dialog is hidden; otherwise Windows could not activate it and
  // might bring another program's window to the front.
  if (ownerWasEnabled) EnableWindow(owner_, TRUE);
  ShowWindow(Target::Handle(), SW_HIDE);
  return result_;
}

void ConnectionStringDialog::Accept() {
  const auto confirmation = editor_.Confirm(ToNarrow(TextOf(stringEdit_)), ToNarrow(TextOf(passwordEdit_)));
  // The dialog stays open with its fields unchanged, so the user can correct the string.
  if (!confirmation.string) {
    ShowMessage(confirmation.problem);
    return;
  }
  result_ = confirmation.string;
  done_ = true;
}

void ConnectionStringDialog::Cancel() {
  // Drops a string confirmed earlier, so the last of Accept and Cancel decides.
  result_.reset();
  done_ = true;
}

void ConnectionStringDialog::ShowMessage(const std::string& utf8Text) {
  SetText(problem_, Wide(utf8Text));
  ShowWindow(problem_, SW_SHOW);
}

std::optional<LRESULT> ConnectionStringDialog::Message(UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) {
    // The message counts as handled, because the default handling would destroy the window that
    // RunModal still uses and hides.
    Cancel();
    return 0;
  }
  return std::nullopt;
}

void ConnectionStringDialog::ChooseDataLinkFile() {
  const FileFilter filter = ConnectionStringEditor::DataLinkFilter();
  const auto path = OpenFileDialog(Target::Handle(), Wide(filter.caption), Wide(filter.pattern));
  // Cancelling the file dialog leaves the string field alone.
  if (path) SetText(stringEdit_, FromNarrow(ConnectionStringEditor::DataLinkFileChosen(Utf8(*path))));
}

}  // namespace zqx::win32
