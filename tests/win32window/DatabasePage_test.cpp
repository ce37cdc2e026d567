// Page "資料庫" of the Win32 window bound to its model: Define, Browse, the
// kind tree (its choice shown without the focus).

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

// Define: a confirmed string with a password is stored at once, shown with
// the password as ***, and the field is read-only.
TEST(Win32Pages, DefineStoresTheStringAndHidesThePassword) {
  WindowUnderTest w({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=DSN=old\r\n"});
  w.Start();
  w.ChoosePage(0);
  EXPECT_EQ(w.Text("Edit1"), "DSN=old");
  w.dialogs.editAnswer = "DSN=stock;UID=me;PWD=secret";
  w.Click("Button4");
  EXPECT_EQ(w.dialogs.editStartedWith, std::vector<std::string>{"DSN=old"});
  EXPECT_EQ(w.Text("Edit1"), "DSN=stock;UID=me;PWD=***");
  EXPECT_TRUE(GetWindowLongW(w.Find("Edit1"), GWL_STYLE) & ES_READONLY);
  const std::string ini = w.Ini();
  EXPECT_NE(ini.find("connect="), std::string::npos) << ini;
  EXPECT_EQ(ini.find("secret"), std::string::npos) << ini;

  w.dialogs.editAnswer.reset();  // cancelled: nothing changes
  w.Click("Button4");
  EXPECT_EQ(w.Text("Edit1"), "DSN=stock;UID=me;PWD=***");
}

// A file whose folder Big5 cannot name (〇) is taken by its short path:
// the field shows it, and no '?' is saved.
TEST(Win32Pages, BrowseTakesAFileOutsideTheCodePageByItsShortPath) {
  zqx::test::TempDir data;
  const std::filesystem::path folder = data.Path() / std::filesystem::path(u8"二〇二六年度");
  std::filesystem::create_directory(folder);
  const std::filesystem::path file = folder / std::filesystem::path(u8"價目表.mdb");
  std::ofstream(file) << "price list";
  const std::u8string picked = file.u8string();
  WindowUnderTest w;
  w.Start();
  w.ChoosePage(0);
  w.dialogs.openFileAnswer = std::string(picked.begin(), picked.end());
  w.Click("Button5");
  EXPECT_TRUE(w.dialogs.shown.empty()) << w.dialogs.shown.front();
  const std::string shown = w.Text("Edit6");
  EXPECT_EQ(shown.find('?'), std::string::npos) << shown;
  EXPECT_TRUE(std::filesystem::equivalent(zqx::PathFromUtf8(shown), file)) << shown;
  w.Click("Button7");
  EXPECT_EQ(w.Ini().find('?'), std::string::npos) << w.Ini();
  EXPECT_NE(w.Ini().find("dbfileName=" + shown + "\r\n"), std::string::npos) << w.Ini();
}

// The kind chosen in the tree shows its panel; Browse opens with the kind's filter.
TEST(Win32Pages, TheKindTreeAndBrowse) {
  WindowUnderTest w;
  w.Start();
  w.ChoosePage(0);
  HWND tree = w.Find("TreeView1");
  HTREEITEM access = TreeView_GetSelection(tree);
  HTREEITEM excel = TreeView_GetNextSibling(tree, access);
  HTREEITEM odbc = TreeView_GetPrevSibling(tree, access);

  w.dialogs.openFileAnswer = "C:\\data\\價目表.mdb";
  w.Click("Button5");
  TreeView_SelectItem(tree, excel);
  WindowUnderTest::Pump();
  w.dialogs.openFileAnswer = "C:\\data\\stock.xls";
  w.Click("Button5");
  EXPECT_EQ(w.dialogs.openFileFilters,
            (std::vector<std::string>{"Access File (*.mdb)|*.mdb", "Excel Files (*.xls)|*.xls"}));
  EXPECT_EQ(w.Text("Edit6"), "C:\\data\\stock.xls");

  TreeView_SelectItem(tree, odbc);
  WindowUnderTest::Pump();
  EXPECT_TRUE(GetWindowLongW(w.Find("TabSheet7"), GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongW(w.Find("TabSheet8"), GWL_STYLE) & WS_VISIBLE);
  w.Click("Button7");
  const std::string ini = w.Ini();
  EXPECT_NE(ini.find("dbType=1\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("dbfileName=C:\\data\\stock.xls\r\n"), std::string::npos) << ini;
}

// The share of the item's text area that the tree paints in the colour.
double ShareInColour(HWND tree, HTREEITEM item, COLORREF colour) {
  // The item goes in where the rectangle comes back.
  RECT area{};
  std::memcpy(&area, &item, sizeof item);
  SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&area));
  RECT client{};
  GetClientRect(tree, &client);
  HDC screen = GetDC(tree);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ old = SelectObject(memory, bitmap);
  SendMessageW(tree, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
  int inColour = 0;
  int all = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x, ++all) inColour += GetPixel(memory, x, y) == colour;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(tree, screen);
  return all == 0 ? 0.0 : static_cast<double>(inColour) / all;
}

// The chosen kind stays marked in the selection's colour while another
// control has the focus.
TEST(Win32Pages, TheChosenKindStaysMarkedWithoutTheFocus) {
  WindowUnderTest w;
  w.Start();
  ShowWindow(w.window->Handle(), SW_SHOW);
  w.ChoosePage(0);
  HWND tree = w.Find("TreeView1");
  HTREEITEM chosen = TreeView_GetSelection(tree);
  SetFocus(w.Find("Button6"));
  WindowUnderTest::Pump();
  ASSERT_NE(GetFocus(), tree);
  EXPECT_GT(ShareInColour(tree, chosen, GetSysColor(COLOR_HIGHLIGHT)), 0.5);
  EXPECT_EQ(ShareInColour(tree, TreeView_GetNextSibling(tree, chosen), GetSysColor(COLOR_HIGHLIGHT)), 0.0);
}

}  // namespace
