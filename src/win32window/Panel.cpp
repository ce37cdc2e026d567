/*
 * Provides a child window that turns raw control notifications into handler calls, plus helpers
 * that read and fill drop-down boxes. The text handlers drop what arrives while loading_ is set,
 * so code that fills controls holds a Loading guard meanwhile. ShowChoice and ShowText compare
 * before they write and leave matching contents untouched.
 */
#include "win32window/Panel.h"

#include <commctrl.h>
#include <uxtheme.h>

#include "win32window/Wide.h"

namespace zqx::win32 {

Panel::Panel(const PageContext& context, HWND parent, const char* name, int left, int top, int width, int height)
    : Target(context.messages), context_(context) {
  // WS_EX_CONTROLPARENT lets Tab navigation reach the controls inside the panel. The window starts
  // hidden and without size; with width 0 it stays so until its owner places and shows it.
  Create(L"ZqxPanel", WS_EX_CONTROLPARENT, WS_CHILD | WS_CLIPSIBLINGS, parent, 0, 0, 0, 0);
  SetName(Handle(), name);
  // Pages take the tab control's themed background.
  EnableThemeDialogTexture(Handle(), ETDT_ENABLETAB);
  if (width > 0) {
    context_.layout.Place(Handle(), left, top, width, height);
    ShowWindow(Handle(), SW_SHOW);
  }
}

void Panel::OnUserChange(HWND box, std::function<void(const std::wstring&)> changed) {
  OnCommand(box, [this, box, changed = std::move(changed)](UINT code) {
    if (loading_) return;
    if (code == CBN_EDITCHANGE) changed(TextOf(box));
    if (code == CBN_SELCHANGE) {
      // The box's own text follows the choice only after this notification.
      const auto index = static_cast<int>(SendMessageW(box, CB_GETCURSEL, 0, 0));
      // CB_GETCURSEL gives -1 when no entry is selected, and then there is no text to report.
      if (index >= 0) changed(ItemText(box, index));
    }
  });
}

void Panel::OnEdited(HWND edit, std::function<void(const std::wstring&)> changed) {
  OnCommand(edit, [this, edit, changed = std::move(changed)](UINT code) {
    if (code == EN_CHANGE && !loading_) changed(TextOf(edit));
  });
}

void Panel::OnClick(HWND button, std::function<void()> clicked) {
  // loading_ is not consulted here: setting a check mark with BM_SETCHECK raises no BN_CLICKED.
  OnCommand(button, [clicked = std::move(clicked)](UINT code) {
    if (code == BN_CLICKED) clicked();
  });
}

std::wstring ItemText(HWND box, int index) {
  const LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  // The length leaves out the terminating null that CB_GETLBTEXT writes: a text of 3 needs 4
  // places and is then resized to 3.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

ChoiceBox ChoiceOf(HWND box) {
  ChoiceBox choice;
  const auto count = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) choice.list.push_back(ToNarrow(ItemText(box, i)));
  choice.text = ToNarrow(TextOf(box));
  return choice;
}

void ShowChoice(HWND box, const ChoiceBox& choice) {
  const auto count = static_cast<std::size_t>(SendMessageW(box, CB_GETCOUNT, 0, 0));
  // Equal counts come first, so that each index in the loop is valid in both lists.
  bool same = count == choice.list.size();
  for (std::size_t i = 0; same && i < count; ++i) same = ItemText(box, static_cast<int>(i)) == FromNarrow(choice.list[i]);
  if (!same) {
    // This empties the box's edit field as well, which is why the text is set last.
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (const std::string& name : choice.list) {
      SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FromNarrow(name).c_str()));
    }
  }
  ShowText(box, FromNarrow(choice.text));
}

void ShowText(HWND control, const std::wstring& text) {
  if (TextOf(control) != text) SetText(control, text);
}

}  // namespace zqx::win32
