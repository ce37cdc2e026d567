/*
 * Connects the port box, the device line and the auto-connect check box to their model. What the
 * user types or picks goes to the model as typed text, and leaving the box or pressing Enter
 * commits it. The model's change callback runs Refresh, which sets loading_ for its duration so
 * that the handlers ignore changes the program makes itself. The port box is owner-drawn, so
 * Message paints its items.
 */
#include "win32window/ConnectPage.h"

#include <commctrl.h>

#include "bridge/Bridge.h"
#include "forms/ControlNames.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

namespace names = control_names::connect_page;

ConnectPage::ConnectPage(const PageContext& context, HWND parent, ConnectPageModel& model)
    : Panel(context, parent, PageDescription(Page::Connect).name.data()),
      model_(model),
      controls_(context, *this, PageDescription(Page::Connect)) {
  portBox_ = controls_[names::kPortBox];
  deviceLabel_ = controls_[names::kDeviceLabel];
  autoConnectCheck_ = controls_[names::kAutoConnectCheck];
  FollowDpi();
  OnClick(autoConnectCheck_, [this] {
    if (!loading_) model_.SetAutoConnect(IsChecked(autoConnectCheck_));
  });
  OnCommand(portBox_, [this](UINT code) {
    if (loading_) return;
    if (code == CBN_EDITCHANGE) model_.TypePort(ToNarrow(TextOf(portBox_)));
    // When CBN_SELCHANGE arrives the edit part still holds the previous text, so the new choice is
    // read from the list. An index of -1 means that nothing is selected.
    if (code == CBN_SELCHANGE) {
      const auto index = static_cast<int>(SendMessageW(portBox_, CB_GETCURSEL, 0, 0));
      if (index >= 0) model_.TypePort(ToNarrow(ItemText(portBox_, index)));
    }
    // Leaving the box: a device path typed there gets its port name.
    if (code == CBN_KILLFOCUS) model_.CommitPort();
  });
  model_.OnChange([this] { Refresh(); });
  Refresh();
}

// The box's edit part and list items are 16 pixels at 96 DPI; the list is
// as wide as the device line under the box.
void ConnectPage::FollowDpi() {
  const Layout& layout = context_.layout;
  const int listWidth = PageDescription(Page::Connect).Control(names::kDeviceLabel).place.width;
  // Item -1 addresses the edit part and item 0 the list's rows, so both heights have to be set.
  SendMessageW(portBox_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), layout.Scale(16));
  SendMessageW(portBox_, CB_SETITEMHEIGHT, 0, layout.Scale(16));
  SendMessageW(portBox_, CB_SETDROPPEDWIDTH, layout.Scale(listWidth), 0);
}

void ConnectPage::EnterPressed(HWND focus) {
  // While the user types, the focus is on the edit window inside the combo box, not on the box
  // itself.
  if (focus == portBox_ || IsChild(portBox_, focus)) model_.CommitPort();
}

void ConnectPage::Refresh() {
  const Loading loading(loading_);
  ChoiceBox box;
  // The list follows the order of the model's ports; Message relies on it when it uses an item's
  // index to find the port.
  for (const PortEntry& port : model_.Ports()) box.list.push_back(port.name);
  box.text = model_.PortText();
  ShowChoice(portBox_, box);
  ShowText(deviceLabel_, Wide(model_.DeviceText()));
  SetChecked(autoConnectCheck_, model_.AutoConnect());
}

std::optional<LRESULT> ConnectPage::Message(UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_DRAWITEM) return std::nullopt;
  const auto& item = *reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (item.hwndItem != portBox_) return std::nullopt;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // The box has no item to draw here, so the background alone is painted.
  if (item.itemID == static_cast<UINT>(-1)) return TRUE;
  std::wstring text = ItemText(portBox_, static_cast<int>(item.itemID));
  // The edit part shows the name alone; the list shows the device beside it.
  const auto& ports = model_.Ports();
  // An index beyond the model's ports keeps the plain item text instead of reading past the end.
  if ((item.itemState & ODS_COMBOBOXEDIT) == 0 && item.itemID < ports.size()) {
    text = Wide(ConnectPageModel::EntryCaption(ports[item.itemID]));
  }
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT room = item.rcItem;
  room.left += 2;
  // DT_NOPREFIX shows an ampersand as it is, and DT_END_ELLIPSIS shortens a caption that is too
  // wide.
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &room,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  return TRUE;
}

}  // namespace zqx::win32
