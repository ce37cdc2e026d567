// The Win32 window's pages bound to their models: a typed value's rule,
// Define, Browse, the kind tree (its choice shown without the focus), and
// the connection-string editor itself.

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

int UpDownPosition(WindowUnderTest& w) {
  return static_cast<int>(SendMessageW(w.Find("UpDown1"), UDM_GETPOS32, 0, 0));
}

// The seconds: a whole number from 1 to 10 counts, other text leaves the
// last valid value; the arrow keys step it and stop at either end.
TEST(Win32Pages, SecondsTypedAndStepped) {
  WindowUnderTest w({.iniUtf8 = "[Message]\r\nAUTOClose=9\r\n"});
  w.Start();
  w.ChoosePage(4);
  const struct {
    const char* typed;
    int seconds;
  } cases[] = {{"7", 7}, {"abc", 7}, {"11", 7}, {"0", 7}, {"010", 10}, {"", 10}, {"1", 1}};
  for (const auto& c : cases) {
    w.Type("Edit5", c.typed);
    EXPECT_EQ(UpDownPosition(w), c.seconds) << c.typed;
    EXPECT_EQ(w.Text("Edit5"), c.typed);  // the field keeps what was typed
  }
  HWND field = w.Find("Edit5");
  for (int key : {VK_DOWN, VK_UP, VK_UP}) {
    SendMessageW(field, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
    WindowUnderTest::Pump();
  }
  EXPECT_EQ(UpDownPosition(w), 3);  // 1 stays 1 going down, then 2, 3
  EXPECT_EQ(w.Text("Edit5"), "3");
  w.Click("Button7");
  EXPECT_NE(w.Ini().find("AUTOClose=3\r\n"), std::string::npos) << w.Ini();
}

// At most 58 narrow bytes, never half a double-byte character.
TEST(Win32Pages, TestTextIsCutTo58Bytes) {
  WindowUnderTest w;
  w.Start();
  w.ChoosePage(4);
  auto repeat = [](const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
  };
  const struct {
    std::string typed;
    std::string shown;
  } cases[] = {
      {repeat("x", 58), repeat("x", 58)},
      {repeat("x", 60), repeat("x", 58)},
      // One byte, then two-byte characters: 28 of them fit, not half of the 29th.
      {"a" + repeat("測", 30), "a" + repeat("測", 28)},
  };
  for (const auto& c : cases) {
    w.Type("Edit7", c.typed);
    EXPECT_EQ(w.Text("Edit7"), c.shown);
    EXPECT_EQ(w.window->form().bridge().settings().TestText, zqx::codepage::Utf8ToNarrow(c.shown));
  }
}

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

// Page "關於": the folder is a link; a click or Enter on it opens the folder,
// and a folder that cannot be opened is said in a box. The opener records
// the folder in place of the shell: no file manager runs under the tests' Wine.
TEST(Win32Pages, TheProgramFolderIsALinkThatOpensIt) {
  WindowUnderTest w;
  w.Start();
  ShowWindow(w.window->Handle(), SW_SHOW);
  w.ChoosePage(5);
  HWND link = w.Find("FolderLabel");
  wchar_t linkClass[32] = {};
  GetClassNameW(link, linkClass, 32);
  EXPECT_EQ(lstrcmpiW(linkClass, WC_LINK), 0);
  const std::wstring folder = zqx::win32::FromNarrow(w.dir.Path().string() + "\\");
  EXPECT_EQ(Utf8(zqx::win32::TextOf(link)), "<a>" + Utf8(folder) + "</a>");
  EXPECT_EQ(w.Text("FolderNote"), "ConFig.INI、資料檔和執行記錄都在這個資料夾；按一下路徑即可開啟。");

  std::vector<std::wstring> opened;
  bool opens = true;
  w.window->aboutPage().SetFolderOpener([&](const std::wstring& asked) {
    opened.push_back(asked);
    return opens;
  });
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 6));
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(4, 6));
  WindowUnderTest::Pump();
  EXPECT_EQ(opened, std::vector<std::wstring>{folder});
  EXPECT_TRUE(w.dialogs.shown.empty());

  opens = false;
  SetFocus(link);
  SendMessageW(link, WM_KEYDOWN, VK_RETURN, 0);
  WindowUnderTest::Pump();
  EXPECT_EQ(opened.size(), 2u);
  ASSERT_EQ(w.dialogs.shown.size(), 1u);
  EXPECT_NE(w.dialogs.shown[0].find("無法開啟資料夾：" + Utf8(folder)), std::string::npos) << w.dialogs.shown[0];
}

// The editor: a stored password never shows; a typed one replaces it; a ***
// that stands for no stored password is refused under the fields.
TEST(Win32Pages, TheConnectionStringEditor) {
  using zqx::win32::ConnectionStringDialog;
  using zqx::win32::FindControl;
  using zqx::win32::TextOf;
  auto type = [](HWND edit, const wchar_t* text) { SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); };
  {
    ConnectionStringDialog dialog(nullptr, "DSN=a;PWD=old");
    HWND self = dialog.Handle();
    EXPECT_EQ(Utf8(TextOf(self)), "連接字串");
    EXPECT_EQ(Utf8(TextOf(FindControl(self, "ConnectionStringEdit"))), "DSN=a;PWD=***");
    type(FindControl(self, "PasswordEdit"), L"new");
    SendMessageW(FindControl(self, "OkButton"), BM_CLICK, 0, 0);
    WindowUnderTest::Pump();
    ASSERT_TRUE(dialog.Done());
    EXPECT_EQ(dialog.Result(), std::optional<std::string>("DSN=a;PWD=new"));
  }
  {
    ConnectionStringDialog dialog(nullptr, "DSN=a");
    HWND self = dialog.Handle();
    type(FindControl(self, "ConnectionStringEdit"), L"DSN=b;PWD=***");
    SendMessageW(FindControl(self, "OkButton"), BM_CLICK, 0, 0);
    WindowUnderTest::Pump();
    EXPECT_FALSE(dialog.Done());
    HWND problem = FindControl(self, "ProblemLabel");
    EXPECT_TRUE(GetWindowLongW(problem, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(TextOf(problem).empty());
    SendMessageW(FindControl(self, "CancelButton"), BM_CLICK, 0, 0);
    WindowUnderTest::Pump();
    EXPECT_TRUE(dialog.Done());
    EXPECT_EQ(dialog.Result(), std::nullopt);
  }
}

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
