// Page "訊息" of the Win32 window bound to its model: the seconds typed and
// stepped, the test text cut to 58 bytes.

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

}  // namespace
