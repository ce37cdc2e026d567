#include "win32window/MessagePage.h"

#include <commctrl.h>

#include <algorithm>

#include "win32window/Wide.h"

namespace zqx::win32 {

MessagePage::MessagePage(const PageContext& context, HWND parent, MessagePageModel& model)
    : Panel(context, parent, "TabSheet5"), model_(model) {
  CheckBox5 = CheckBox("CheckBox5", L"自動關閉", 16, 20, 90, 20);
  Edit5 = Edit("Edit5", 110, 19, 40, 22);
  // The arrow keys in the field step it too.
  UpDown1 = Make(UPDOWN_CLASSW, "UpDown1", L"", UDS_ARROWKEYS, 150, 19, 16, 22);
  SendMessageW(UpDown1, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Edit5), 0);
  SendMessageW(UpDown1, UDM_SETRANGE32, model_.LowestSeconds(), model_.HighestSeconds());
  context.layout.Place(UpDown1, 150, 19, 16, 22);  // setting the buddy may move it
  Label(L"Sec", 172, 22);
  Label(L"空行行數", 16, 62);
  ComboBox10 = Make(WC_COMBOBOXW, "ComboBox10", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 110, 58, 80, 200);
  for (const std::string& entry : MessagePageModel::SpacingEntries()) {
    SendMessageW(ComboBox10, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry).c_str()));
  }

  Group("GroupBox2", L"測試", 16, 104, 480, 100);
  Label(L"文字內容:", 16 + 16, 104 + 38);
  Edit7 = Edit("Edit7", 16 + 90, 104 + 34, 290, 22);
  HWND sendButton = Button("Button3", L"傳送", 16 + 390, 104 + 33, 75, 25);

  OnClick(sendButton, [this] { model_.SendTest(); });
  OnClick(CheckBox5, [this] { model_.SetAutoClose(IsChecked(CheckBox5)); });
  OnEdited(Edit5, [this](const std::wstring& text) { model_.TypeSeconds(ToNarrow(text)); });
  OnNotify(UpDown1, [this](NMHDR& header) -> LRESULT {
    if (header.code != UDN_DELTAPOS) return 0;
    model_.StepSeconds(reinterpret_cast<NMUPDOWN&>(header).iDelta > 0 ? +1 : -1);
    return 1;  // the up-down stands where the model says (Refresh)
  });
  OnCommand(ComboBox10, [this](UINT code) {
    if (code == CBN_SELCHANGE && !loading_) {
      model_.ChooseSpacing(static_cast<int>(SendMessageW(ComboBox10, CB_GETCURSEL, 0, 0)));
    }
  });
  OnEdited(Edit7, [this](const std::wstring& text) { TestTextEdited(text); });
  model_.OnChange([this] { Refresh(); });
  Refresh();
}

void MessagePage::Refresh() {
  const Loading loading(loading_);
  SetChecked(CheckBox5, model_.AutoClose());
  ShowText(Edit5, FromNarrow(model_.SecondsText()));
  SendMessageW(UpDown1, UDM_SETPOS32, 0, model_.Seconds());
  SendMessageW(ComboBox10, CB_SETCURSEL, static_cast<WPARAM>(model_.Spacing()), 0);  // -1 selects no entry
  ShowText(Edit7, FromNarrow(model_.TestText()));
}

// Text the model cut shows as cut, the cursor kept where it can be.
void MessagePage::TestTextEdited(const std::wstring& text) {
  const std::wstring kept = FromNarrow(model_.TypeTestText(ToNarrow(text)));
  if (kept == text) return;
  DWORD caret = 0;
  SendMessageW(Edit7, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  {
    const Loading loading(loading_);
    SetText(Edit7, kept);
  }
  const auto at = std::min<DWORD>(caret, static_cast<DWORD>(kept.size()));
  SendMessageW(Edit7, EM_SETSEL, at, at);
}

}  // namespace zqx::win32
