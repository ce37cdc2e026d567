/*
 * Turns a form description into child windows and keeps a table of them for lookup by name. The
 * constructor walks the description in order; Make creates one window and records its owner, its
 * container and the origin for controls placed inside it. Later entries find their parent in that
 * same table, so a parent has to come before its children. Panels open a new container and owner,
 * while other controls pass on those of their parent.
 */
#include "win32window/DescribedControls.h"

#include <commctrl.h>

#include <stdexcept>

#include "win32window/Wide.h"

namespace zqx::win32 {
namespace {

struct Style {
  const wchar_t* windowClass;
  DWORD style;
  DWORD exStyle = 0;
};

// A drop-down box's height is its dropped list's.
constexpr int kDroppedListHeight = 200;

// Gives the window class and style bits for a kind. Panel and PanelStack only reach the plain
// static at the end in theory, since Make handles them before asking.
Style StyleOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::Note:
      return {WC_STATICW, SS_LEFT | SS_NOPREFIX};
    // Without SS_NOTIFY a static lets mouse messages fall through to the window behind it.
    case ControlKind::StatusLine:
      return {WC_STATICW, SS_LEFT | SS_NOPREFIX | SS_NOTIFY};
    case ControlKind::Link:
      return {WC_LINK, WS_TABSTOP};
    case ControlKind::Picture:
      return {WC_STATICW, SS_OWNERDRAW};
    case ControlKind::CheckBox:
      return {WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP};
    case ControlKind::Edit:
      return {WC_EDITW, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case ControlKind::PasswordEdit:
      return {WC_EDITW, ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case ControlKind::EditableBox:
      return {WC_COMBOBOXW, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP};
    case ControlKind::PortBox:
      // Drawn by its page: each entry of the list shows the device behind it.
      return {WC_COMBOBOXW,
              CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP};
    case ControlKind::ChoiceList:
      return {WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
    case ControlKind::Button:
      return {WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP};
    case ControlKind::DefaultButton:
      return {WC_BUTTONW, BS_DEFPUSHBUTTON | WS_TABSTOP};
    case ControlKind::Group:
      return {WC_BUTTONW, BS_GROUPBOX};
    case ControlKind::Tree:
      return {WC_TREEVIEWW, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_TABSTOP,
              WS_EX_CLIENTEDGE};
    case ControlKind::UpDown:
      return {UPDOWN_CLASSW, UDS_ARROWKEYS};
    case ControlKind::Pages:
      // Clipping siblings keeps the tab control from painting over sibling windows that lie on top
      // of it, as the main window's pages do.
      return {WC_TABCONTROLW, WS_CLIPSIBLINGS | WS_TABSTOP};
    case ControlKind::PanelStack:
    case ControlKind::Panel:
      break;
  }
  return {WC_STATICW, 0};
}

bool IsDropDown(ControlKind kind) {
  return kind == ControlKind::EditableBox || kind == ControlKind::PortBox || kind == ControlKind::ChoiceList;
}

// Only the pointer is passed on, so a view given here has to end in a null character.
const char* NameOrNull(std::string_view name) { return name.empty() ? nullptr : name.data(); }

}  // namespace

DescribedControls::DescribedControls(const PageContext& context, Target& owner, const FormDescription& description) {
  const Made form{description.name, owner.Handle(), &owner, owner.Handle(), 0, 0};
  // An empty parent means the form itself, with origin 0, 0 in the owner's window. A parent not
  // yet made ends in Find's exception.
  for (const ControlDescription& control : description.controls) {
    Make(context, control, control.parent.empty() ? form : Find(control.parent));
  }
}

// Places add up through groups: a control at 5, 8 in a group at 10, 20 is made at 15, 28 in the
// group's container. These are still 96-DPI pixels; the layout scales them.
void DescribedControls::Make(const PageContext& context, const ControlDescription& control, const Made& parent) {
  const int left = parent.left + control.place.left;
  const int top = parent.top + control.place.top;
  const char* name = NameOrNull(control.name);
  if (control.kind == ControlKind::Panel || control.kind == ControlKind::PanelStack) {
    auto& panel = panels_.emplace_back(
        std::make_unique<Panel>(context, parent.container, name, left, top, control.place.width, control.place.height));
    // Places inside a panel start again at 0, 0 because it is a window of its own. parent may
    // refer to an element of made_, and push_back can move the elements, so parent must not be
    // read after it.
    made_.push_back({control.name, panel->Handle(), panel.get(), panel->Handle(), 0, 0});
    return;
  }
  HWND handle = nullptr;
  const std::wstring caption = Wide(control.caption);
  // A label of width 0 is sized to its text by the layout.
  if (control.kind == ControlKind::Label && control.place.width == 0) {
    handle = context.layout.Label(parent.container, caption, left, top, name);
  } else {
    const Style style = StyleOf(control.kind);
    // An edit's caption becomes its grey cue text, not its content, so the field starts empty.
    const bool cue = control.kind == ControlKind::Edit || control.kind == ControlKind::PasswordEdit;
    const int height = IsDropDown(control.kind) ? kDroppedListHeight : control.place.height;
    handle = context.layout.Make(parent.container, style.windowClass, name, cue ? std::wstring() : caption, style.style,
                                 left, top, control.place.width, height, style.exStyle);
    if (cue && !caption.empty()) SendMessageW(handle, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(caption.c_str()));
  }
  if (!control.tip.empty()) SetToolTip(handle, Wide(control.tip));
  // A group's controls stand in its window, from the group's place on.
  made_.push_back({control.name, handle, parent.owner, parent.container, left, top});
}

// The first match wins. The reference holds only until made_ grows, which happens during
// construction.
const DescribedControls::Made& DescribedControls::Find(std::string_view name) const {
  for (const Made& made : made_) {
    if (made.name == name) return made;
  }
  throw std::out_of_range("no control " + std::string(name));
}

// The handler goes to the button's owner, since the notification arrives there. Other codes, such
// as focus changes, are ignored.
void DescribedControls::OnClick(std::string_view name, std::function<void()> clicked) const {
  const Made& button = Find(name);
  button.owner->OnCommand(button.handle, [clicked = std::move(clicked)](UINT code) {
    if (code == BN_CLICKED) clicked();
  });
}

}  // namespace zqx::win32
