#include "win32window/ConnectPage.h"

#include <commctrl.h>

#include "app/DeviceLink.h"
#include "link/PortNames.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

ConnectPage::ConnectPage(const PageContext& context, HWND parent) : Panel(context, parent, "TabSheet3") {
  Label(L"連接埠:", 16, 24);
  // Drawn by the page: each entry shows the device behind it ("COM7 — \\.\COM7");
  // the entry's text, which the box takes when it is chosen, stays the port name.
  ComboBox3 = Make(WC_COMBOBOXW, "ComboBox3", L"",
                   CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP,
                   80, 20, 160, 200);
  SendMessageW(ComboBox3, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), context_.layout.Scale(16));
  SendMessageW(ComboBox3, CB_SETITEMHEIGHT, 0, context_.layout.Scale(16));
  SendMessageW(ComboBox3, CB_SETDROPPEDWIDTH, context_.layout.Scale(420), 0);
  deviceLabel_ = Make(WC_STATICW, "DeviceLabel", L"", SS_LEFT | SS_NOPREFIX, 80, 48, 420, 18);
  OnCommand(ComboBox3, [this](UINT code) {
    if (loading_) return;
    if (code == CBN_EDITCHANGE) ComboBox3Change(TextOf(ComboBox3));
    if (code == CBN_SELCHANGE) {
      const auto index = static_cast<int>(SendMessageW(ComboBox3, CB_GETCURSEL, 0, 0));
      if (index >= 0) ComboBox3Change(ItemText(ComboBox3, index));
    }
    if (code == CBN_KILLFOCUS) CommitPortName();
  });
}

void ConnectPage::FillPortList() {
  const Loading loading(loading_);
  SendMessageW(ComboBox3, CB_RESETCONTENT, 0, 0);
  devices_.clear();
  for (const PortEntry& port : context_.program.Ports()) {
    SendMessageW(ComboBox3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FromNarrow(port.name).c_str()));
    devices_.push_back(FromNarrow(port.device));
  }
  SetText(ComboBox3, FromNarrow(context_.program.settings().PortName));
  ShowDevice();
}

void ConnectPage::ComboBox3Change(const std::wstring& text) {
  ShowDevice();
  context_.program.SetPortNameByUser(ToNarrow(text));
}

bool ConnectPage::CommitPortName() {
  bool done = false;
  Run([this, &done] {
    const std::wstring name = FromNarrow(context_.program.CommitPortName());
    if (name != TextOf(ComboBox3)) {
      const Loading loading(loading_);
      SetText(ComboBox3, name);
    }
    ShowDevice();
    done = true;
  });
  return done;
}

// Under the box: the device that Connect would open for its text.
void ConnectPage::ShowDevice() {
  const std::string text = ToNarrow(TextOf(ComboBox3));
  std::wstring device;
  if (IsDevicePath(text)) {
    device = L"→ " + FromNarrow(text);
  } else {
    try {
      const std::string path = DevicePathForPort(PortNumberFromName(text), context_.program.ini().FileName());
      if (!path.empty()) device = L"→ " + FromNarrow(path);
    } catch (const std::exception&) {
      // Not a port name (yet): nothing to show; Connect will say why.
    }
  }
  SetText(deviceLabel_, device);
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
  if ((item.itemState & ODS_COMBOBOXEDIT) == 0 && item.itemID < devices_.size() &&
      !devices_[item.itemID].empty()) {
    text += L" — " + devices_[item.itemID];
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
