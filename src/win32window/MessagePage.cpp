/*
 * Ties the controls of one page to a model in both directions. User actions run handlers that hand
 * the new value to the model, and the callback registered with the model runs Refresh, which
 * writes the model's state back into the controls. Refresh holds loading_ while it writes, so that
 * the notifications it causes are not taken for edits.
 */
#include "win32window/MessagePage.h"

#include <commctrl.h>

#include "forms/ControlNames.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

namespace names = control_names::message_page;

MessagePage::MessagePage(const PageContext& context, HWND parent, MessagePageModel& model)
    : Panel(context, parent, PageDescription(Page::Message).name.data()),
      model_(model),
      controls_(context, *this, PageDescription(Page::Message)) {
  autoCloseCheck_ = controls_[names::kAutoCloseCheck];
  secondsEdit_ = controls_[names::kSecondsEdit];
  // The arrow keys in the field step it too.
  secondsUpDown_ = controls_[names::kSecondsUpDown];
  SendMessageW(secondsUpDown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(secondsEdit_), 0);
  SendMessageW(secondsUpDown_, UDM_SETRANGE32, model_.LowestSeconds(), model_.HighestSeconds());
  // Setting the buddy may move it.
  const Place upDown = PageDescription(Page::Message).Control(names::kSecondsUpDown).place;
  context.layout.Place(secondsUpDown_, upDown.left, upDown.top, upDown.width, upDown.height);
  spacingList_ = controls_[names::kSpacingList];
  // Entries go in by the order of SpacingEntries, because the list index itself is the value
  // passed to ChooseSpacing and selected again in Refresh.
  for (const std::string& entry : MessagePageModel::SpacingEntries()) {
    SendMessageW(spacingList_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry).c_str()));
  }
  testTextEdit_ = controls_[names::kTestTextEdit];

  controls_.OnClick(names::kSendButton, [this] { model_.SendTest(); });
  OnClick(autoCloseCheck_, [this] { model_.SetAutoClose(IsChecked(autoCloseCheck_)); });
  OnEdited(secondsEdit_, [this](const std::wstring& text) { model_.TypeSeconds(ToNarrow(text)); });
  OnNotify(secondsUpDown_, [this](NMHDR& header) -> LRESULT {
    if (header.code != UDN_DELTAPOS) return 0;
    // Only the sign of iDelta counts: an accelerated step of 5 still moves the model by +1.
    model_.StepSeconds(reinterpret_cast<NMUPDOWN&>(header).iDelta > 0 ? +1 : -1);
    return 1;  // the up-down stands where the model says (Refresh)
  });
  OnCommand(spacingList_, [this](UINT code) {
    if (code == CBN_SELCHANGE && !loading_) {
      model_.ChooseSpacing(static_cast<int>(SendMessageW(spacingList_, CB_GETCURSEL, 0, 0)));
    }
  });
  OnEdited(testTextEdit_, [this](const std::wstring& text) { TestTextEdited(text); });
  model_.OnChange([this] { Refresh(); });
  // Refresh writes to all five controls, so the first call has to follow the lookups and the
  // spacing entries above.
  Refresh();
}

void MessagePage::Refresh() {
  // An edit field sends EN_CHANGE while its text is being set, before this guard ends, so OnEdited
  // still sees loading_ set and stays silent.
  const Loading loading(loading_);
  SetChecked(autoCloseCheck_, model_.AutoClose());
  ShowText(secondsEdit_, FromNarrow(model_.SecondsText()));
  SendMessageW(secondsUpDown_, UDM_SETPOS32, 0, model_.Seconds());
  SendMessageW(spacingList_, CB_SETCURSEL, static_cast<WPARAM>(model_.Spacing()), 0);  // -1 selects no entry
  ShowText(testTextEdit_, FromNarrow(model_.TestText()));
}

// Text the model cut shows as cut, the cursor kept where it can be.
void MessagePage::TestTextEdited(const std::wstring& text) {
  const std::wstring kept = FromNarrow(model_.TypeTestText(ToNarrow(text)));
  if (kept == text) return;
  DWORD caret = 0;
  // The caret is read before SetText, since replacing the text puts it back at the start.
  SendMessageW(testTextEdit_, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  {
    // Without the guard the EN_CHANGE from SetText would enter this method again.
    const Loading loading(loading_);
    SetText(testTextEdit_, kept);
  }
  const auto at = static_cast<WPARAM>(
      MessagePageModel::CursorAfterCut(static_cast<int>(caret), static_cast<int>(kept.size())));
  // Equal start and end place the caret without selecting anything.
  SendMessageW(testTextEdit_, EM_SETSEL, at, at);
}

}  // namespace zqx::win32
