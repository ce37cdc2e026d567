// Controls placed at 96 DPI and scaled to the window's DPI, the font too.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/CodePage.h"
#include "platform/NarrowPath.h"
#include "support/TempDir.h"
#include "support/WindowUnderTest.h"
#include "win32window/AboutPage.h"
#include "win32window/ConnectionStringDialog.h"
#include "win32window/Controls.h"
#include "win32window/Wide.h"

namespace {

using zqx::test::WindowUnderTest;
using zqx::win32::Utf8;

// Places are given at 96 DPI and scaled to the window's DPI, the font too.
TEST(Win32Pages, PlacesAndFontFollowTheDpi) {
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 900, 700, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  zqx::win32::Layout layout(144);
  HWND button = layout.Make(parent, WC_BUTTONW, "Button1", L"連線", BS_PUSHBUTTON, 8, 329, 75, 25);
  RECT place{};
  GetWindowRect(button, &place);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
  EXPECT_EQ(place.left, 12);
  EXPECT_EQ(place.top, 494);  // 329 * 1.5, rounded
  EXPECT_EQ(place.right - place.left, 113);
  EXPECT_EQ(place.bottom - place.top, 38);
  LOGFONTW font{};
  GetObjectW(layout.Font(), sizeof font, &font);
  EXPECT_EQ(font.lfHeight, -20);  // 13 pixels at 144 DPI, rounded
  layout.SetDpi(96);
  GetWindowRect(button, &place);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
  EXPECT_EQ(place.left, 8);
  EXPECT_EQ(place.top, 329);
  DestroyWindow(parent);
}

}  // namespace
