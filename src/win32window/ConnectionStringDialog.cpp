#include "win32window/ConnectionStringDialog.h"

#include <commctrl.h>

#include <vector>

#include "forms/ConnectionStringEdit.h"
#include "lookup/data/OdbcCatalog.h"
#include "platform/Error.h"
#include "win32window/SystemDialogs.h"
#include "win32window/Wide.h"

namespace zqx::win32 {
namespace {

constexpr int kClientWidth = 512;
constexpr int kClientHeight = 256;

int DpiOf(HWND window) {
  return window != nullptr ? static_cast<int>(GetDpiForWindow(window)) : static_cast<int>(GetDpiForSystem());
}

// A drop-down list of names (UTF-8) whose first entry is a blank prompt.
HWND NameList(Layout& layout, HWND parent, const char* name, const std::vector<std::string>& names, int top) {
  HWND box = layout.Make(parent, WC_COMBOBOXW, name, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 130, top,
                         370, 200);
  SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L""));
  for (const std::string& entry : names) {
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry).c_str()));
  }
  EnableWindow(box, !names.empty());
  return box;
}

std::wstring ItemText(HWND box, LRESULT index) {
  const LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

ConnectionStringDialog::ConnectionStringDialog(HWND owner, const std::string& current)
    : Target(static_cast<MessageSink&>(*this)), owner_(owner), current_(current), layout_(DpiOf(owner)) {
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, layout_.Scale(kClientWidth), layout_.Scale(kClientHeight)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(layout_.Dpi()));
  RECT place{0, 0, 0, 0};
  if (owner != nullptr) GetWindowRect(owner, &place);
  Create(kConnectionStringDialogClass, exStyle, style, owner, place.left + 20, place.top + 20,
         frame.right - frame.left, frame.bottom - frame.top, L"連接字串");
  HWND self = Target::Handle();
  SetName(self, "ConnEditForm");

  layout_.Label(self, L"ODBC 資料來源:", 12, 16);
  HWND sources = NameList(layout_, self, "DataSourceList", data::ListOdbcDataSources(), 12);
  layout_.Label(self, L"ODBC 驅動程式:", 12, 48);
  HWND drivers = NameList(layout_, self, "DriverList", data::ListOdbcDrivers(), 44);
  HWND dataLink = layout_.Make(self, WC_BUTTONW, "DataLinkButton", L"資料連結檔...", BS_PUSHBUTTON | WS_TABSTOP,
                               130, 76, 120, 25);
  layout_.Label(self, L"連接字串:", 12, 116);
  stringEdit_ = layout_.Make(self, WC_EDITW, "ConnectionStringEdit", FromNarrow(EditorStartText(current)),
                             ES_AUTOHSCROLL | WS_TABSTOP, 130, 112, 370, 22, WS_EX_CLIENTEDGE);
  layout_.Label(self, L"密碼:", 12, 148);
  passwordEdit_ = layout_.Make(self, WC_EDITW, "PasswordEdit", L"", ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP,
                               130, 144, 370, 22, WS_EX_CLIENTEDGE);
  SendMessageW(passwordEdit_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"留空則不變更"));
  problem_ = layout_.Make(self, WC_STATICW, "ProblemLabel", L"", SS_LEFT | SS_NOPREFIX, 12, 176, 488, 36);
  ShowWindow(problem_, SW_HIDE);
  HWND ok = layout_.Make(self, WC_BUTTONW, "OkButton", L"確定", BS_DEFPUSHBUTTON | WS_TABSTOP, 344, 220, 75, 25);
  HWND cancel = layout_.Make(self, WC_BUTTONW, "CancelButton", L"取消", BS_PUSHBUTTON | WS_TABSTOP, 425, 220, 75, 25);

  OnCommand(sources, [this, sources](UINT code) {
    const LRESULT index = SendMessageW(sources, CB_GETCURSEL, 0, 0);
    if (code == CBN_SELCHANGE && index > 0) {
      SetText(stringEdit_, FromNarrow(OdbcDataSourceString(ToNarrow(ItemText(sources, index)))));
    }
  });
  OnCommand(drivers, [this, drivers](UINT code) {
    const LRESULT index = SendMessageW(drivers, CB_GETCURSEL, 0, 0);
    if (code == CBN_SELCHANGE && index > 0) {
      SetText(stringEdit_, FromNarrow(OdbcDriverString(ToNarrow(ItemText(drivers, index)))));
    }
  });
  OnCommand(dataLink, [this](UINT code) {
    if (code == BN_CLICKED) ChooseDataLinkFile();
  });
  OnCommand(ok, [this](UINT code) {
    if (code == BN_CLICKED) Accept();
  });
  OnCommand(cancel, [this](UINT code) {
    if (code == BN_CLICKED) Cancel();
  });
  // Enter and Esc in the dialog.
  OnMenu(IDOK, [this] { Accept(); });
  OnMenu(IDCANCEL, [this] { Cancel(); });
  ShowWindow(self, SW_SHOW);
  SetFocus(stringEdit_);
}

std::optional<std::string> ConnectionStringDialog::RunModal() {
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
    if (got == -1) break;
    if (!IsDialogMessageW(Target::Handle(), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (ownerWasEnabled) EnableWindow(owner_, TRUE);
  ShowWindow(Target::Handle(), SW_HIDE);
  return result_;
}

void ConnectionStringDialog::Accept() {
  try {
    result_ = ConfirmedConnectionString(current_, ToNarrow(TextOf(stringEdit_)), ToNarrow(TextOf(passwordEdit_)));
  } catch (const std::exception& error) {
    ShowMessage(TextOf(error, Language::Chinese));
    return;
  }
  done_ = true;
}

void ConnectionStringDialog::Cancel() {
  result_.reset();
  done_ = true;
}

void ConnectionStringDialog::ShowMessage(const std::string& utf8Text) {
  SetText(problem_, Wide(utf8Text));
  ShowWindow(problem_, SW_SHOW);
}

std::optional<LRESULT> ConnectionStringDialog::Message(UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) {
    Cancel();
    return 0;
  }
  return std::nullopt;
}

void ConnectionStringDialog::ChooseDataLinkFile() {
  const auto path = OpenFileDialog(Target::Handle(), L"Data Link File (*.udl)", L"*.udl");
  if (path) SetText(stringEdit_, FromNarrow(DataLinkFileString(ToNarrow(*path))));
}

}  // namespace zqx::win32
