// Page "關於" of the Win32 window: the program folder as a link that opens it.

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

}  // namespace
