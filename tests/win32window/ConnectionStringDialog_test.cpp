// The Win32 connection-string editor itself.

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

// The editor: a stored password never shows; a typed one replaces it; a ***
// that stands for no stored password is refused under the fields.
TEST(Win32Pages, TheConnectionStringEditor) {
  using zqx::win32::ConnectionStringDialog;
  using zqx::win32::FindControl;
  using zqx::win32::TextOf;
  // SendMessageW returns only once the edit has handled WM_SETTEXT, so the text pointer need not
  // outlive the call.
  auto type = [](HWND edit, const wchar_t* text) { SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); };
  {
    ConnectionStringDialog dialog(nullptr, "DSN=a;PWD=old");
    HWND self = dialog.Handle();
    EXPECT_EQ(Utf8(TextOf(self)), "連接字串");
    EXPECT_EQ(Utf8(TextOf(FindControl(self, "ConnectionStringEdit"))), "DSN=a;PWD=***");
    // The string field still reads PWD=*** here; only the password field changes, and OK must put
    // "new" where the *** stands, giving DSN=a;PWD=new.
    type(FindControl(self, "PasswordEdit"), L"new");
    SendMessageW(FindControl(self, "OkButton"), BM_CLICK, 0, 0);
    WindowUnderTest::Pump();
    ASSERT_TRUE(dialog.Done());
    EXPECT_EQ(dialog.Result(), std::optional<std::string>("DSN=a;PWD=new"));
  }
  {
    // This start string has no PWD, so the *** typed below has no stored password to stand for.
    ConnectionStringDialog dialog(nullptr, "DSN=a");
    HWND self = dialog.Handle();
    type(FindControl(self, "ConnectionStringEdit"), L"DSN=b;PWD=***");
    SendMessageW(FindControl(self, "OkButton"), BM_CLICK, 0, 0);
    WindowUnderTest::Pump();
    EXPECT_FALSE(dialog.Done());
    HWND problem = FindControl(self, "ProblemLabel");
    // The style bit is the label's own; IsWindowVisible would also need every parent window to be
    // visible.
    EXPECT_TRUE(GetWindowLongW(problem, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(TextOf(problem).empty());
    // The refused OK left the dialog open, so the same one can still be cancelled.
    SendMessageW(FindControl(self, "CancelButton"), BM_CLICK, 0, 0);
    WindowUnderTest::Pump();
    EXPECT_TRUE(dialog.Done());
    // Cancel gives no string at all, which a caller can tell from a confirmed one.
    EXPECT_EQ(dialog.Result(), std::nullopt);
  }
}

}  // namespace
