// The Win32 window linked to a device on a real COM port (joined to another
// by scripts/test-windows: ZQX_TEST_COM_PORT and ZQX_TEST_COM_DEVICE) and a
// SQLite database through the system's ODBC (ZQX_TEST_SQLITE_DB): Connect
// and Disconnect with what each enables, and a scan answered meanwhile.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "link/ComPort.h"
#include "link/DisplayFrameDecode.h"
#include "support/MissingPart.h"
#include "support/WindowUnderTest.h"

namespace {

using namespace std::chrono_literals;
using zqx::test::WindowUnderTest;

// getenv returns null for an unset variable, and a std::string must not be built from null. Unset
// and empty variables therefore look the same to the check that opens the test.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Reads the control's own state, not its parents': a field on a disabled page can still count as
// enabled, so pages and fields are checked separately.
bool Enabled(HWND control) { return IsWindowEnabled(control) != FALSE; }

TEST(Win32Link, ConnectAnswersScansAndDisconnectEnds) {
  if (Environment("ZQX_TEST_COM_PORT").empty() || Environment("ZQX_TEST_COM_DEVICE").empty() ||
      Environment("ZQX_TEST_SQLITE_DB").empty()) {
    ZQX_MISSING_PART("ZQX_TEST_COM_PORT, ZQX_TEST_COM_DEVICE or ZQX_TEST_SQLITE_DB unset");
  }
  // The answer expected below, "N:3.5", joins the label in filedName1 to the price, so the goods
  // table needs a row with code A1 and price 3.5.
  WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM" + Environment("ZQX_TEST_COM_PORT") +
                                "\r\n[database]\r\ndbType=1\r\nconnect=Driver=SQLite3;Database=" +
                                Environment("ZQX_TEST_SQLITE_DB") +
                                "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                "compret1=1\r\nfiledName1=N:\r\ncmpretfield1=price\r\n"});
  ASSERT_EQ(w.Start(), zqx::Program::StartUp::Ready);
  zqx::TComPort device(115200, std::atoi(Environment("ZQX_TEST_COM_DEVICE").c_str()));
  // A short timeout, because the waiting loop reads on the same thread that must pump the window's
  // messages.
  device.SetReadTimeout(50);
  ASSERT_TRUE(device.Open());

  w.Click("Button1");
  ASSERT_TRUE(w.dialogs.shown.empty()) << w.dialogs.shown.front();
  EXPECT_FALSE(Enabled(w.Find("Button1")));
  EXPECT_TRUE(Enabled(w.Find("Button2")));
  for (const char* page : {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"}) {
    EXPECT_FALSE(Enabled(w.Find(page))) << page;
  }
  EXPECT_FALSE(Enabled(w.Find("TreeView1")));
  EXPECT_TRUE(Enabled(w.Find("TabSheet5")));
  EXPECT_TRUE(Enabled(w.Find("Edit7")));

  // A scan: the window's thread handles it through its messages.
  ASSERT_TRUE(device.Write("A1\r\n"));
  zqx::FrameSplitter splitter;
  std::vector<zqx::DecodedFrame> frames;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Without Pump() the window could not answer, as it shares this thread. The splitter lives
  // outside the loop, so a frame arriving in pieces can be completed by a later read. After 20
  // seconds without a frame the loop gives up and the size check fails.
  while (frames.empty() && std::chrono::steady_clock::now() < deadline) {
    WindowUnderTest::Pump();
    for (const std::string& frame : splitter.Feed(device.Read())) frames.push_back(zqx::DecodeDisplayFrame(frame));
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NE(frames[0].TextUtf8.find("N:3.5"), std::string::npos) << frames[0].TextUtf8;
  EXPECT_NE(w.Text("StatusLabel").find("A1"), std::string::npos) << w.Text("StatusLabel");

  // The device's port is still open here, so these changes come from the click and not from a lost
  // partner.
  w.Click("Button2");
  EXPECT_TRUE(Enabled(w.Find("Button1")));
  EXPECT_FALSE(Enabled(w.Find("Button2")));
  EXPECT_TRUE(Enabled(w.Find("TabSheet1")));
  EXPECT_TRUE(Enabled(w.Find("TreeView1")));
  EXPECT_EQ(w.Text("StatusLabel"), "");
  device.Close();
}

}  // namespace
