// The Win32 main window in process: start-up from a prepared ConFig.INI and
// from none, the form's texts and places, hiding, the tray menu, quitting,
// the end of the session and the single-instance rule.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "support/WindowUnderTest.h"
#include "win32window/Controls.h"
#include "win32window/Panel.h"
#include "win32window/RunningCopy.h"
#include "win32window/Tray.h"
#include "win32window/Wide.h"

namespace {

using zqx::Bridge;
using zqx::test::WindowUnderTest;
using zqx::win32::Utf8;

std::string TabText(HWND tabs, int index) {
  wchar_t text[64] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 64;
  SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return Utf8(text);
}

std::string SelectedNode(HWND tree) {
  wchar_t text[64] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = TreeView_GetSelection(tree);
  item.pszText = text;
  item.cchTextMax = 64;
  TreeView_GetItem(tree, &item);
  return Utf8(text);
}

bool Enabled(HWND control) { return IsWindowEnabled(control) != FALSE; }

TEST(Win32MainWindow, FormAtItsPlacesWithItsTexts) {
  WindowUnderTest w;
  ASSERT_EQ(w.Start(), Bridge::StartUp::Ready);
  HWND form = w.window->Handle();
  EXPECT_EQ(Utf8(zqx::win32::TextOf(form)), "ZQXR415KP-LM V12.3.19");
  RECT client{};
  GetClientRect(form, &client);
  EXPECT_EQ(client.right, 550);
  EXPECT_EQ(client.bottom, 373);
  const LONG style = GetWindowLongW(form, GWL_STYLE);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);

  HWND tabs = w.Find("PageControl1");
  std::vector<std::string> captions;
  for (int i = 0; i < TabCtrl_GetItemCount(tabs); ++i) captions.push_back(TabText(tabs, i));
  EXPECT_EQ(captions, (std::vector<std::string>{"資料庫", "寫入", "比對", "連接", "訊息", "關於"}));
  EXPECT_EQ(w.window->CurrentPage(), 3);

  const struct {
    const char* name;
    RECT place;
    const char* text;
  } controls[] = {
      {"PageControl1", {8, 8, 529, 313}, ""},
      {"Button1", {8, 329, 83, 354}, "連線"},
      {"Button2", {89, 329, 164, 354}, "中斷"},
      {"Button7", {374, 329, 449, 354}, "結束"},
      {"Button6", {427, 240, 502, 265}, "連線測試"},
      {"Button4", {183, 58, 258, 83}, "定義"},
      {"Button5", {228, 27, 258, 51}, "..."},
      {"CheckBox6", {16, 16, 216, 36}, "啟用寫入"},
      {"GroupBox1", {16, 52, 496, 162}, "寫入文字檔"},
      {"CheckBox1", {16, 12, 216, 32}, "啟用比對"},
      {"CheckBox4", {16, 196, 116, 216}, "回傳欄位3"},
      {"CheckBox5", {16, 20, 106, 40}, "自動關閉"},
      {"GroupBox2", {16, 104, 496, 204}, "測試"},
      {"Button3", {406, 137, 481, 162}, "傳送"},
  };
  for (const auto& c : controls) {
    const RECT place = w.Place(c.name);
    EXPECT_EQ(place.left, c.place.left) << c.name;
    EXPECT_EQ(place.top, c.place.top) << c.name;
    EXPECT_EQ(place.right, c.place.right) << c.name;
    EXPECT_EQ(place.bottom, c.place.bottom) << c.name;
    if (*c.text != '\0') {
      EXPECT_EQ(w.Text(c.name), c.text) << c.name;
    }
  }
  EXPECT_TRUE(Enabled(w.Find("Button1")));
  EXPECT_FALSE(Enabled(w.Find("Button2")));
}

// The port box is drawn by the window: its item heights follow a change of
// DPI (a move to another monitor, or a new scale), as the other controls do.
TEST(Win32MainWindow, ThePortBoxItemHeightFollowsAChangeOfDpi) {
  WindowUnderTest w;
  ASSERT_EQ(w.Start(), Bridge::StartUp::Ready);
  HWND form = w.window->Handle();
  HWND ports = w.Find("ComboBox3");
  RECT frame{};
  GetWindowRect(form, &frame);
  // The edit part is the item height plus the box's own margin.
  const LRESULT margin = SendMessageW(ports, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0) - 16;
  for (const int dpi : {192, 144, 96}) {
    SCOPED_TRACE(dpi);
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
    const LRESULT height = MulDiv(16, dpi, 96);
    EXPECT_EQ(SendMessageW(ports, CB_GETITEMHEIGHT, 0, 0), height);
    EXPECT_EQ(SendMessageW(ports, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), height + margin);
  }
}

TEST(Win32MainWindow, StartsFromAPreparedFileAndWritesNothing) {
  const std::string ini =
      "[database]\r\ndbType=3\r\ndbfileName=C:\\data\\庫存 表.xls\r\ncomp=1\r\ncmptable=商品$\r\n"
      "LineSpace=5\r\ninput=1\r\n[Message]\r\nAUTO=0\r\nAUTOClose=50\r\n[COM]\r\nCOM=COM12\r\n";
  WindowUnderTest w({.iniUtf8 = ini, .ports = {1, 7}});
  ASSERT_EQ(w.Start(), Bridge::StartUp::Ready);
  EXPECT_EQ(w.Ini(), ini);
  EXPECT_EQ(w.Files(), std::vector<std::string>{"ConFig.INI"});

  EXPECT_EQ(SelectedNode(w.Find("TreeView1")), "EXCEL");
  EXPECT_TRUE(GetWindowLongW(w.Find("TabSheet8"), GWL_STYLE) & WS_VISIBLE);  // the file panel
  EXPECT_FALSE(GetWindowLongW(w.Find("TabSheet7"), GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(w.Text("Edit6"), "C:\\data\\庫存 表.xls");
  EXPECT_TRUE(zqx::win32::IsChecked(w.Find("CheckBox1")));
  EXPECT_TRUE(zqx::win32::IsChecked(w.Find("CheckBox6")));
  EXPECT_FALSE(zqx::win32::IsChecked(w.Find("CheckBox5")));
  EXPECT_EQ(w.Text("ComboBox4"), "商品$");
  EXPECT_EQ(SendMessageW(w.Find("ComboBox10"), CB_GETCURSEL, 0, 0), -1);  // LineSpace 5 selects nothing
  EXPECT_EQ(w.Text("Edit5"), "10");                                        // 50 brought to 10
  HWND ports = w.Find("ComboBox3");
  ASSERT_EQ(SendMessageW(ports, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(Utf8(zqx::win32::ItemText(ports, 1)), "COM7");
  EXPECT_EQ(w.Text("ComboBox3"), "COM12");  // saved, though not present
  EXPECT_EQ(w.Text("DeviceLabel"), "→ \\\\.\\COM12");
  EXPECT_TRUE(w.dialogs.shown.empty());
}

TEST(Win32MainWindow, StartsWithoutAFileOnTheDefaults) {
  WindowUnderTest w;
  ASSERT_EQ(w.Start(), Bridge::StartUp::Ready);
  EXPECT_TRUE(w.Files().empty());
  EXPECT_EQ(SelectedNode(w.Find("TreeView1")), "MSACCESS");
  EXPECT_EQ(w.Text("ComboBox3"), "COM1");
  EXPECT_EQ(w.Text("Edit5"), "2");
  EXPECT_EQ(w.Text("ComboBox10"), "1行");
  EXPECT_TRUE(w.dialogs.shown.empty());
}

// A failing port enumeration ends the start-up: the top-level error box, an
// empty port box, and page 比對, whose show handler runs at once.
TEST(Win32MainWindow, AFailedStepOpensOnTheComparePage) {
  WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n", .portListFails = true});
  ASSERT_EQ(w.Start(), Bridge::StartUp::EndedEarly);
  ASSERT_GE(w.dialogs.shown.size(), 1u);
  EXPECT_EQ(w.dialogs.shown[0], "error: The serial transport is not available.");
  EXPECT_EQ(w.dialogs.titles[0], "Zqxweb");
  EXPECT_EQ(w.dialogs.shown.size(), 2u);  // then the show handler's (no data source here)
  EXPECT_EQ(w.window->CurrentPage(), 2);
  EXPECT_TRUE(GetWindowLongW(w.Find("TabSheet4"), GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(SendMessageW(w.Find("ComboBox3"), CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(w.Text("ComboBox3"), "");
}

TEST(Win32MainWindow, QuitAnsweredCancelSavesNothing) {
  WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
  w.Start();
  w.Click("CheckBox6");
  w.dialogs.confirmAnswer = false;
  w.Click("Button7");
  EXPECT_EQ(w.dialogs.shown, std::vector<std::string>{"confirm: 確定要離開Zqxweb嗎？"});
  EXPECT_EQ(w.dialogs.titles, std::vector<std::string>{"Zqxweb"});
  EXPECT_EQ(w.Ini(), "[COM]\r\nCOM=COM3\r\n");
  EXPECT_FALSE(w.window->Ending());
}

// What the user set on each page, as Quit saves it; the port box is written at once.
TEST(Win32MainWindow, QuitAnsweredOkSavesEveryOption) {
  WindowUnderTest w({.iniUtf8 = "[database]\r\nWriteFILE=scan\r\n", .ports = {1}});
  w.Start();
  w.Click("CheckBox6");
  w.Type("Edit8", "lot");
  w.Type("Edit1", "DSN=stock");
  w.Type("Edit5", "010");
  w.Choose("ComboBox10", 1);
  w.Type("ComboBox3", "COM15");
  EXPECT_NE(w.Ini().find("COM=COM15\r\n"), std::string::npos);  // written at once

  w.Command(zqx::win32::kQuitCommand);  // the tray menu's 結束
  ASSERT_TRUE(w.window->Ending());
  const std::string ini = w.Ini();
  for (const char* line : {"COM=COM15", "dbType=2", "input=1", "AUTOClose=10", "LineSpace=1", "AUTO=1", "comp=0",
                           "WriteFILE=lot", "connect=DSN=stock"}) {
    EXPECT_NE(ini.find(std::string(line) + "\r\n"), std::string::npos) << line << " in\n" << ini;
  }
}

// The close box never ends the program: it hides the window to the tray,
// or minimises it where there is no tray; the tray menu brings it back.
TEST(Win32MainWindow, CloseHidesAndTheTrayMenuRestores) {
  WindowUnderTest w;
  w.Start();
  HWND form = w.window->Handle();
  ShowWindow(form, SW_SHOW);
  SendMessageW(form, WM_CLOSE, 0, 0);
  WindowUnderTest::Pump();
  EXPECT_TRUE(IsWindow(form));
  EXPECT_FALSE(w.window->Ending());
  if (w.window->TrayShown()) {
    EXPECT_FALSE(IsWindowVisible(form));
  } else {
    EXPECT_TRUE(IsIconic(form));
  }
  w.Command(zqx::win32::kRestoreCommand);
  EXPECT_TRUE(IsWindowVisible(form));
  EXPECT_FALSE(IsIconic(form));

  HMENU menu = zqx::win32::Tray::MakeMenu();
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  wchar_t text[32] = {};
  GetMenuStringW(menu, 0, text, 32, MF_BYPOSITION);
  EXPECT_EQ(Utf8(text), "還原");
  EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
  GetMenuStringW(menu, 2, text, 32, MF_BYPOSITION);
  EXPECT_EQ(Utf8(text), "結束");
  EXPECT_EQ(GetMenuItemID(menu, 0), zqx::win32::kRestoreCommand);
  EXPECT_EQ(GetMenuItemID(menu, 2), zqx::win32::kQuitCommand);
  DestroyMenu(menu);
}

// Shown again after hiding, the current page's show handler runs again: on
// page 比對 it applies the data-source settings and lists the tables, which
// here (an Access source without a file) says why it cannot.
TEST(Win32MainWindow, RestoringRerunsTheCurrentPagesShowHandler) {
  WindowUnderTest w;
  w.Start();
  HWND form = w.window->Handle();
  ShowWindow(form, SW_SHOW);
  w.ChoosePage(2);
  ASSERT_EQ(w.dialogs.shown.size(), 1u);
  ShowWindow(form, SW_HIDE);
  w.Command(zqx::win32::kRestoreCommand);
  EXPECT_TRUE(IsWindowVisible(form));
  ASSERT_EQ(w.dialogs.shown.size(), 2u);
  EXPECT_EQ(w.dialogs.shown[1], w.dialogs.shown[0]);
  w.Command(zqx::win32::kRestoreCommand);  // already shown: nothing runs again
  EXPECT_EQ(w.dialogs.shown.size(), 2u);
}

TEST(Win32MainWindow, TheEndOfTheSessionAsksAndSavesNothing) {
  WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
  w.Start();
  w.Click("CheckBox6");
  HWND form = w.window->Handle();
  EXPECT_EQ(SendMessageW(form, WM_QUERYENDSESSION, 0, 0), TRUE);
  SendMessageW(form, WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(w.window->Ending());
  EXPECT_EQ(w.dialogs.closedAll, 1);
  EXPECT_TRUE(w.dialogs.shown.empty());
  EXPECT_EQ(w.Ini(), "[COM]\r\nCOM=COM3\r\n");
}

// A second copy is refused before it writes anything; the first goes on.
TEST(Win32MainWindow, ASecondCopyIsRefusedAndTouchesNoFile) {
  const std::string lock = "zqx-test-session-" + std::to_string(GetCurrentProcessId());
  WindowUnderTest first({.instanceLocks = {lock}});
  ASSERT_EQ(first.Start(), Bridge::StartUp::Ready);
  WindowUnderTest second({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n", .instanceLocks = {lock}});
  EXPECT_EQ(second.Start(), Bridge::StartUp::AlreadyRunning);
  EXPECT_EQ(second.Files(), std::vector<std::string>{"ConFig.INI"});
  EXPECT_EQ(second.Ini(), "[COM]\r\nCOM=COM3\r\n");
  EXPECT_FALSE(first.window->Ending());
}

// The refused copy finds the running window, not its own, and brings it back
// from the tray in front.
TEST(Win32MainWindow, ARefusedCopyBringsTheFirstForward) {
  const std::string lock = "zqx-test-forward-" + std::to_string(GetCurrentProcessId());
  WindowUnderTest first({.instanceLocks = {lock}});
  ASSERT_EQ(first.Start(), Bridge::StartUp::Ready);
  HWND running = first.window->Handle();
  ShowWindow(running, SW_SHOW);
  SendMessageW(running, WM_CLOSE, 0, 0);  // to the tray, or minimised without one
  WindowUnderTest::Pump();
  ASSERT_TRUE(!IsWindowVisible(running) || IsIconic(running));

  WindowUnderTest second({.instanceLocks = {lock}});
  ASSERT_EQ(second.Start(), Bridge::StartUp::AlreadyRunning);
  EXPECT_TRUE(zqx::win32::BringRunningCopyForward(second.window->Handle()));
  WindowUnderTest::Pump();
  EXPECT_TRUE(IsWindowVisible(running));
  EXPECT_FALSE(IsIconic(running));
  EXPECT_FALSE(IsWindowVisible(second.window->Handle()));
  EXPECT_EQ(GetForegroundWindow(), running);

  first.window.reset();
  EXPECT_FALSE(zqx::win32::BringRunningCopyForward(second.window->Handle())) << "no copy runs";
}

}  // namespace
