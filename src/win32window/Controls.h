#pragma once
// Child controls at fixed positions given in pixels at 96 DPI, scaled to the
// window's DPI, in the window's font, each carrying the name tests find it by.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace zqx::win32 {

// The window's font: Tahoma at 13 pixels (at 96 DPI) where installed,
// otherwise the system's Traditional Chinese UI font.
std::wstring WindowFontFamily();

class Layout {
 public:
  explicit Layout(int dpi);
  ~Layout();
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  int Dpi() const { return dpi_; }
  HFONT Font() const { return font_; }
  int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

  // A child control at left, top, width, height (96-DPI pixels), named.
  HWND Make(HWND parent, const wchar_t* windowClass, const char* name, const std::wstring& text,
            DWORD style, int left, int top, int width, int height, DWORD exStyle = 0);
  // A static label sized to its text.
  HWND Label(HWND parent, const std::wstring& text, int left, int top, const char* name = nullptr);
  // Keeps the control at that place across DPI changes and moves it there now.
  void Place(HWND control, int left, int top, int width, int height);
  // A new DPI: a new font, every control placed again.
  void SetDpi(int dpi);

 private:
  struct Placed {
    HWND control;
    int left, top, width, height;
  };
  void Apply(const Placed& placed) const;

  int dpi_;
  HFONT font_ = nullptr;
  std::vector<Placed> placed_;
};

// The name a control is found by ("ComboBox4", "Edit7", "Button7").
void SetName(HWND control, const char* name);
std::string NameOf(HWND control);
// The first window under root (at any depth) with that name; null if none.
HWND FindControl(HWND root, std::string_view name);

std::wstring TextOf(HWND control);
void SetText(HWND control, const std::wstring& text);
bool IsChecked(HWND checkBox);
void SetChecked(HWND checkBox, bool checked);
// The tip shown when the mouse rests on the control; empty: none.
void SetToolTip(HWND control, const std::wstring& text);
// Enables or disables the window and every window under it.
void EnableTree(HWND root, bool enabled);

}  // namespace zqx::win32
