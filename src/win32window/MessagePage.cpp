#include "win32window/MessagePage.h"

#include <commctrl.h>

#include <algorithm>

#include "win32window/Wide.h"

namespace zqx::win32 {

MessagePage::MessagePage(const PageContext& context, HWND parent) : Panel(context, parent, "TabSheet5") {
  Settings& s = context_.program.settings();
  CheckBox5 = CheckBox("CheckBox5", L"自動關閉", 16, 20, 90, 20);
  Edit5 = Edit("Edit5", 110, 19, 40, 22);
  // The arrow keys in the field step it too.
  UpDown1 = Make(UPDOWN_CLASSW, "UpDown1", L"", UDS_ARROWKEYS, 150, 19, 16, 22);
  SendMessageW(UpDown1, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Edit5), 0);
  SendMessageW(UpDown1, UDM_SETRANGE32, kMinAutoCloseSeconds, kMaxAutoCloseSeconds);
  context_.layout.Place(UpDown1, 150, 19, 16, 22);  // setting the buddy may move it
  Label(L"Sec", 172, 22);
  Label(L"空行行數", 16, 62);
  ComboBox10 = Make(WC_COMBOBOXW, "ComboBox10", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 110, 58, 80, 200);
  for (const wchar_t* entry : {L"1行", L"2行"}) {
    SendMessageW(ComboBox10, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }

  Group("GroupBox2", L"測試", 16, 104, 480, 100);
  Label(L"文字內容:", 16 + 16, 104 + 38);
  Edit7 = Edit("Edit7", 16 + 90, 104 + 34, 290, 22);
  HWND sendButton = Button("Button3", L"傳送", 16 + 390, 104 + 33, 75, 25);

  OnClick(sendButton, [this] { context_.program.deviceLink().TestSend(); });
  OnClick(CheckBox5, [this, &s] { s.AutoCloseEnabled = IsChecked(CheckBox5); });
  OnEdited(Edit5, [this](const std::wstring& text) { SecondsTyped(text); });
  OnNotify(UpDown1, [this](NMHDR& header) -> LRESULT {
    if (header.code != UDN_DELTAPOS) return 0;
    SecondsStepped(reinterpret_cast<NMUPDOWN&>(header).iDelta);
    return 1;  // the position is set here
  });
  OnCommand(ComboBox10, [this, &s](UINT code) {
    if (code == CBN_SELCHANGE && !loading_) s.LineSpacing = static_cast<int>(SendMessageW(ComboBox10, CB_GETCURSEL, 0, 0));
  });
  OnEdited(Edit7, [this](const std::wstring& text) { TestTextEdited(text); });
}

void MessagePage::LoadFromSettings() {
  const Settings& s = context_.program.settings();
  const Loading loading(loading_);
  SetChecked(CheckBox5, s.AutoCloseEnabled);
  const int seconds = ClampAutoCloseSeconds(s.AutoCloseSeconds);
  SendMessageW(UpDown1, UDM_SETPOS32, 0, seconds);
  SetText(Edit5, std::to_wstring(seconds));
  SendMessageW(ComboBox10, CB_SETCURSEL, static_cast<WPARAM>(s.LineSpacing), 0);  // -1 selects no entry
  SetText(Edit7, FromNarrow(s.TestText));
}

// Typed text counts only when it is a whole number from 1 to 10; otherwise
// the last valid value stays in effect (and is the one saved).
void MessagePage::SecondsTyped(const std::wstring& text) {
  Settings& s = context_.program.settings();
  s.AutoCloseSeconds = ParseAutoCloseSeconds(ToNarrow(text), s.AutoCloseSeconds);
  SendMessageW(UpDown1, UDM_SETPOS32, 0, s.AutoCloseSeconds);
}

// One step of the up-down or an arrow key; stops at either end.
void MessagePage::SecondsStepped(int delta) {
  const auto position = static_cast<int>(SendMessageW(UpDown1, UDM_GETPOS32, 0, 0));
  const int seconds = std::clamp(position + (delta > 0 ? 1 : -1), kMinAutoCloseSeconds, kMaxAutoCloseSeconds);
  if (seconds == position) return;
  SendMessageW(UpDown1, UDM_SETPOS32, 0, seconds);
  context_.program.settings().AutoCloseSeconds = seconds;
  const Loading loading(loading_);
  SetText(Edit5, std::to_wstring(seconds));
}

// At most 58 narrow bytes, typed or pasted; never half a double-byte character.
void MessagePage::TestTextEdited(const std::wstring& text) {
  const std::string narrow = ToNarrow(text);
  const std::string cut = CutTestText(narrow);
  if (cut.size() != narrow.size()) {
    DWORD caret = 0;
    SendMessageW(Edit7, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
    const std::wstring shown = FromNarrow(cut);
    {
      const Loading loading(loading_);
      SetText(Edit7, shown);
    }
    const auto at = std::min<DWORD>(caret, static_cast<DWORD>(shown.size()));
    SendMessageW(Edit7, EM_SETSEL, at, at);
  }
  context_.program.settings().TestText = cut;
}

}  // namespace zqx::win32
