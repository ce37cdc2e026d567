#include "win32window/ConnectPage.h"

#include <commctrl.h>

#include "bridge/Bridge.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

ConnectPage::ConnectPage(const PageContext& context, HWND parent, ConnectPageModel& model)
    : Panel(context, parent, "TabSheet3"), model_(model) {
  Label(L"連接埠:", 16, 24);
  // Drawn by the page: each entry of the list shows the device behind it;
  // the entry's text, which the box takes when it is chosen, stays the port name.
  ComboBox3 = Make(WC_COMBOBOXW, "ComboBox3", L"",
                   CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP,
                   80, 20, 160, 200);
  FollowDpi();
  deviceLabel_ = Make(WC_STATICW, "DeviceLabel", L"", SS_LEFT | SS_NOPREFIX, 80, 48, 420, 18);
  autoConnectCheck_ =
      CheckBox("AutoConnectCheck", Wide(ConnectPageModel::AutoConnectCaption()), 16, 80, 200, 20);
  OnClick(autoConnectCheck_, [this] {
    if (!loading_) model_.SetAutoConnect(IsChecked(autoConnectCheck_));
  });
  OnCommand(ComboBox3, [this](UINT code) {
    if (loading_) return;
    if (code == CBN_EDITCHANGE) model_.TypePort(ToNarrow(TextOf(ComboBox3)));
    if (code == CBN_SELCHANGE) {
      const auto index = static_cast<int>(SendMessageW(ComboBox3, CB_GETCURSEL, 0, 0));
      if (index >= 0) model_.TypePort(ToNarrow(ItemText(ComboBox3, index)));
    }
    // Leaving the box: a device path typed there gets its port name.
    if (code == CBN_KILLFOCUS) model_.CommitPort();
  });
  model_.OnChange([this] { Refresh(); });
  Refresh();
}

// The box's edit part and list items are 16 pixels at 96 DPI, the list 420 wide.
void ConnectPage::FollowDpi() {
  const Layout& layout = context_.layout;
  SendMessageW(ComboBox3, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), layout.Scale(16));
  SendMessageW(ComboBox3, CB_SETITEMHEIGHT, 0, layout.Scale(16));
  SendMessageW(ComboBox3, CB_SETDROPPEDWIDTH, layout.Scale(420), 0);
}

void ConnectPage::EnterPressed(HWND focus) {
  if (focus == ComboBox3 || IsChild(ComboBox3, focus)) model_.CommitPort();
}

void ConnectPage::Refresh() {
  const Loading loading(loading_);
  ChoiceBox box;
  for (const PortEntry& port : model_.Ports()) box.list.push_back(port.name);
  box.text = model_.PortText();
  ShowChoice(ComboBox3, box);
  ShowText(deviceLabel_, Wide(model_.DeviceText()));
  SetChecked(autoConnectCheck_, model_.AutoConnect());
}

std::optional<LRESULT> ConnectPage::Message(UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_DRAWITEM) return std::nullopt;
  const auto& item = *reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (item.hwndItem != ComboBox3) return std::nullopt;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (item.itemID == static_cast<UINT>(-1)) return TRUE;
  std::wstring text = ItemText(ComboBox3, static_cast<int>(item.itemID));
  // The edit part shows the name alone; the list shows the device beside it.
  const auto& ports = model_.Ports();
  if ((item.itemState & ODS_COMBOBOXEDIT) == 0 && item.itemID < ports.size()) {
    text = Wide(ConnectPageModel::EntryCaption(ports[item.itemID]));
  }
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT room = item.rcItem;
  room.left += 2;
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &room,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  return TRUE;
}

}  // namespace zqx::win32
