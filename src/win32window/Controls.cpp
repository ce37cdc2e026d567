/*
 * Creates, places, names and reads plain Windows controls. A Layout remembers each control's place
 * in 96-DPI pixels, so SetDpi can change the font and recompute every place from the original
 * numbers without adding up rounding errors. Names and the tip window are kept as window
 * properties, which lets FindControl and SetToolTip work from a handle alone.
 */
#include "win32window/Controls.h"

#include <commctrl.h>

namespace zqx::win32 {
namespace {

constexpr wchar_t kNameProperty[] = L"ZqxName";

int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero stops the enumeration: one match is enough.
  return 0;
}

bool FontInstalled(const wchar_t* family) {
  HDC screen = GetDC(nullptr);
  LOGFONTW wanted{};
  // DEFAULT_CHARSET with a face name finds the family in whichever character sets it has.
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, family, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(screen, &wanted, FontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

}  // namespace

std::wstring WindowFontFamily() {
  // Tahoma links to the system's Chinese font for the characters it lacks.
  for (const wchar_t* family : {L"Tahoma", L"Microsoft JhengHei", L"PMingLiU"}) {
    if (FontInstalled(family)) return family;
  }
  return L"MS Shell Dlg 2";
}

Layout::Layout(int dpi) { SetDpi(dpi); }

Layout::~Layout() {
  if (font_ != nullptr) DeleteObject(font_);
}

HWND Layout::Make(HWND parent, const wchar_t* windowClass, const char* name, const std::wstring& text,
                  DWORD style, int left, int top, int width, int height, DWORD exStyle) {
  // The control starts with no size; Place below gives it its scaled place and records it for
  // later DPI changes.
  HWND control = CreateWindowExW(exStyle, windowClass, text.c_str(), style | WS_CHILD | WS_VISIBLE, 0, 0, 0,
                                 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Nothing has been recorded yet, so a failed control leaves no entry behind.
  if (control == nullptr) return nullptr;
  if (name != nullptr) SetName(control, name);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  Place(control, left, top, width, height);
  return control;
}

HWND Layout::Label(HWND parent, const std::wstring& text, int left, int top, const char* name) {
  HDC dc = GetDC(parent);
  // The text is measured in the font the label will use. The previous font goes back before the DC
  // is released.
  HGDIOBJ old = SelectObject(dc, font_);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(parent, dc);
  // Back to 96-DPI pixels, rounded up, so the text fits at every DPI.
  const int width = MulDiv(size.cx, 96, dpi_) + 2;
  const int height = MulDiv(size.cy, 96, dpi_) + 1;
  return Make(parent, WC_STATICW, name, text, SS_LEFT | SS_NOPREFIX, left, top, width, height);
}

void Layout::Place(HWND control, int left, int top, int width, int height) {
  for (Placed& placed : placed_) {
    // Each control has one entry. Placing it again replaces the entry; a second one would make
    // SetDpi apply the old place as well.
    if (placed.control == control) {
      placed = {control, left, top, width, height};
      Apply(placed);
      return;
    }
  }
  placed_.push_back({control, left, top, width, height});
  Apply(placed_.back());
}

void Layout::Apply(const Placed& placed) const {
  // SWP_NOZORDER keeps the stacking order, which is also the Tab order of sibling controls.
  SetWindowPos(placed.control, nullptr, Scale(placed.left), Scale(placed.top), Scale(placed.width),
               Scale(placed.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Layout::SetDpi(int dpi) {
  dpi_ = dpi;
  HFONT old = font_;
  LOGFONTW font{};
  // A negative height asks for the height of the characters without the internal leading; a
  // positive one would mean the whole cell.
  font.lfHeight = -Scale(13);
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(font.lfFaceName, WindowFontFamily().c_str(), LF_FACESIZE);
  font_ = CreateFontIndirectW(&font);
  for (const Placed& placed : placed_) {
    // Controls use the font without owning it, so each gets the new one before the old is deleted
    // below.
    SendMessageW(placed.control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    Apply(placed);
  }
  if (old != nullptr) DeleteObject(old);
}

void SetName(HWND control, const char* name) {
  // Names are string literals: the property holds the pointer.
  SetPropW(control, kNameProperty, const_cast<char*>(name));
}

std::string NameOf(HWND control) {
  const auto* name = static_cast<const char*>(GetPropW(control, kNameProperty));
  // A window without a name gives an empty string, so searching for an empty name finds the first
  // unnamed window.
  return name != nullptr ? name : "";
}

HWND FindControl(HWND root, std::string_view name) {
  struct Search {
    std::string_view name;
    HWND found = nullptr;
  } search{name};
  if (NameOf(root) == name) return root;
  // This visits nested children as well as direct ones. The callback cannot capture, so the search
  // state travels through the LPARAM.
  EnumChildWindows(
      root,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (NameOf(child) != s->name) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring TextOf(HWND control) {
  const int length = GetWindowTextLengthW(control);
  // One more character for the terminating NUL. The reported length can exceed the real one, so
  // the string is cut to the number of characters copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

void SetText(HWND control, const std::wstring& text) { SetWindowTextW(control, text.c_str()); }

bool IsChecked(HWND checkBox) { return SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void SetChecked(HWND checkBox, bool checked) {
  SendMessageW(checkBox, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void SetToolTip(HWND control, const std::wstring& text) {
  // One tip window per top-level window, kept as its property.
  HWND top = GetAncestor(control, GA_ROOT);
  auto tips = static_cast<HWND>(GetPropW(top, L"ZqxTips"));
  if (tips == nullptr) {
    // The top-level window owns the tip window, so Windows destroys the two together.
    tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                           0, 0, top, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (tips == nullptr) return;
    // Setting a maximum width also lets a long tip break into several lines.
    SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, 400);
    SetPropW(top, L"ZqxTips", tips);
  }
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // The tool is identified by the control's handle, and the tip window watches the control's mouse
  // messages by itself.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(control);
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  // Removing the earlier entry first makes a second call replace the tip, and lets an empty text
  // remove it.
  SendMessageW(tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (text.empty()) return;
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void EnableTree(HWND root, bool enabled) {
  EnableWindow(root, enabled);
  EnumChildWindows(
      root,
      [](HWND child, LPARAM on) -> BOOL {
        // The state is set without regard to the earlier one, so enabling a tree also enables
        // controls that had been disabled one by one.
        EnableWindow(child, static_cast<BOOL>(on));
        return TRUE;
      },
      static_cast<LPARAM>(enabled));
}

}  // namespace zqx::win32
