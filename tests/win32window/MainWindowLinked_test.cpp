// The Win32 window linked to a device on a real COM port (joined to another
// by scripts/test-windows: ZQX_TEST_COM_PORT and ZQX_TEST_COM_DEVICE) and a
// SQLite database through the system's ODBC (ZQX_TEST_SQLITE_DB): Connect
// and Disconnect with what each enables, and a scan answered meanwhile; a
// failed line's box that holds no line behind it (a private SQLite file
// through the program's own reader), and a wrong table refused at Connect.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "forms/ScanStatus.h"
#include "link/ComPort.h"
#include "link/DisplayFrameDecode.h"
#include "support/MissingPart.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"
#include "support/WindowUnderTest.h"

namespace {

using namespace std::chrono_literals;
using zqx::test::WindowUnderTest;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool Enabled(HWND control) { return IsWindowEnabled(control) != FALSE; }

TEST(Win32Link, ConnectAnswersScansAndDisconnectEnds) {
  if (Environment("ZQX_TEST_COM_PORT").empty() || Environment("ZQX_TEST_COM_DEVICE").empty() ||
      Environment("ZQX_TEST_SQLITE_DB").empty()) {
    ZQX_MISSING_PART("ZQX_TEST_COM_PORT, ZQX_TEST_COM_DEVICE or ZQX_TEST_SQLITE_DB unset");
  }
  WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM" + Environment("ZQX_TEST_COM_PORT") +
                                "\r\n[database]\r\ndbType=1\r\nconnect=Driver=SQLite3;Database=" +
                                Environment("ZQX_TEST_SQLITE_DB") +
                                "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                "compret1=1\r\nfiledName1=N:\r\ncmpretfield1=price\r\n"});
  ASSERT_EQ(w.Start(), zqx::Bridge::StartUp::Ready);
  zqx::ComPort device(115200, std::atoi(Environment("ZQX_TEST_COM_DEVICE").c_str()));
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
  while (frames.empty() && std::chrono::steady_clock::now() < deadline) {
    WindowUnderTest::Pump();
    for (const std::string& frame : splitter.Feed(device.Read())) frames.push_back(zqx::DecodeDisplayFrame(frame));
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NE(frames[0].TextUtf8.find("N:3.5"), std::string::npos) << frames[0].TextUtf8;
  EXPECT_NE(w.Text("StatusLabel").find("A1"), std::string::npos) << w.Text("StatusLabel");

  w.Click("Button2");
  EXPECT_TRUE(Enabled(w.Find("Button1")));
  EXPECT_FALSE(Enabled(w.Find("Button2")));
  EXPECT_TRUE(Enabled(w.Find("TabSheet1")));
  EXPECT_TRUE(Enabled(w.Find("TreeView1")));
  EXPECT_EQ(w.Text("StatusLabel"), "");
  device.Close();
}

// A failed line's box holds no line behind it: while it is open the next
// lines are answered and no second box opens.
TEST(Win32Link, AFailedLinesBoxHoldsNoLineBehindIt) {
  if (Environment("ZQX_TEST_COM_PORT").empty() || Environment("ZQX_TEST_COM_DEVICE").empty()) {
    ZQX_MISSING_PART("ZQX_TEST_COM_PORT or ZQX_TEST_COM_DEVICE unset");
  }
  zqx::test::TempDir data;
  const std::string database = data.File("goods.db");
  zqx::test::SqliteExec(database, "CREATE TABLE goods (code TEXT, name TEXT);");
  WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM" + Environment("ZQX_TEST_COM_PORT") +
                                "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + database +
                                "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"});
  ASSERT_EQ(w.Start(), zqx::Bridge::StartUp::Ready);
  zqx::ComPort device(115200, std::atoi(Environment("ZQX_TEST_COM_DEVICE").c_str()));
  device.SetReadTimeout(50);
  ASSERT_TRUE(device.Open());
  w.Click("Button1");
  ASSERT_TRUE(w.dialogs.shown.empty()) << w.dialogs.shown.front();
  zqx::test::SqliteExec(database, "DROP TABLE goods;");

  zqx::FrameSplitter splitter;
  std::vector<zqx::DecodedFrame> frames;
  // Pumps the window's messages until the device has `count` answers.
  const auto answers = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
      WindowUnderTest::Pump();
      for (const std::string& frame : splitter.Feed(device.Read())) frames.push_back(zqx::DecodeDisplayFrame(frame));
    }
    return frames.size();
  };
  std::size_t answeredWhileOpen = 0;
  std::size_t boxesWhileOpen = 0;
  std::string statusWhileOpen;
  w.dialogs.whileNextMessageOpen = [&] {
    answers(1);  // the failed line was answered before its box
    const std::size_t before = frames.size();
    device.Write("B2\r\nC3\r\n");
    answeredWhileOpen = answers(before + 2) - before;
    boxesWhileOpen = w.dialogs.shown.size();
    statusWhileOpen = w.Text("StatusLabel");
  };
  ASSERT_TRUE(device.Write("A1\r\n"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (w.dialogs.shown.empty() && std::chrono::steady_clock::now() < deadline) answers(frames.size() + 1);
  EXPECT_EQ(answeredWhileOpen, 2u);
  EXPECT_EQ(boxesWhileOpen, 1u);
  EXPECT_EQ(w.dialogs.shown, std::vector<std::string>{"message: no such table: goods"});
  EXPECT_NE(statusWhileOpen.find("另有 2 筆查詢失敗"), std::string::npos) << statusWhileOpen;
  for (const zqx::DecodedFrame& frame : frames) EXPECT_EQ(frame.TextUtf8, "查詢失敗");

  w.Click("Button2");
  device.Close();
}

// With 啟動時自動連線 on, the start links once the window's messages run
// and a scan is answered without a click; on a port that does not open the
// failure is said as a clicked 連線's is, and the line under the pages keeps
// saying the reader is not linked.
TEST(Win32Link, AutoConnectLinksAtStartOrSaysWhyNot) {
  if (Environment("ZQX_TEST_COM_PORT").empty() || Environment("ZQX_TEST_COM_DEVICE").empty()) {
    ZQX_MISSING_PART("ZQX_TEST_COM_PORT or ZQX_TEST_COM_DEVICE unset");
  }
  zqx::test::TempDir data;
  const std::string database = data.File("goods.db");
  zqx::test::SqliteExec(database, "CREATE TABLE goods (code TEXT, name TEXT); INSERT INTO goods VALUES ('A1', 'tea');");
  const auto ini = [&database](const std::string& port) {
    return "[COM]\r\nCOM=COM" + port + "\r\nautoConnect=1\r\n[database]\r\ndbType=1\r\n"
           "connect=Provider=SQLite;Data Source=" + database + "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n";
  };
  const auto pumpUntil = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      WindowUnderTest::Pump();
      std::this_thread::sleep_for(10ms);
    }
    return done();
  };
  {
    WindowUnderTest w({.iniUtf8 = ini(Environment("ZQX_TEST_COM_PORT"))});
    ASSERT_EQ(w.Start(), zqx::Bridge::StartUp::Ready);
    EXPECT_EQ(SendMessageW(w.Find("AutoConnectCheck"), BM_GETCHECK, 0, 0), BST_CHECKED);
    zqx::ComPort device(115200, std::atoi(Environment("ZQX_TEST_COM_DEVICE").c_str()));
    device.SetReadTimeout(50);
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(pumpUntil([&w] { return Enabled(w.Find("Button2")); }));
    EXPECT_TRUE(w.dialogs.shown.empty()) << w.dialogs.shown.front();
    ASSERT_TRUE(device.Write("A1\r\n"));
    zqx::FrameSplitter splitter;
    std::vector<zqx::DecodedFrame> frames;
    pumpUntil([&] {
      for (const std::string& frame : splitter.Feed(device.Read())) frames.push_back(zqx::DecodeDisplayFrame(frame));
      return !frames.empty();
    });
    EXPECT_EQ(frames.size(), 1u);
    w.Click("Button2");
    device.Close();
  }
  {
    WindowUnderTest w({.iniUtf8 = ini("99")});
    ASSERT_EQ(w.Start(), zqx::Bridge::StartUp::Ready);
    ASSERT_TRUE(pumpUntil([&w] { return !w.dialogs.shown.empty(); }));
    EXPECT_EQ(w.dialogs.shown, std::vector<std::string>{"message: 連接埠開啟失敗"});
    EXPECT_TRUE(Enabled(w.Find("Button1")));
    EXPECT_TRUE(Enabled(w.Find("TabSheet3")));
    EXPECT_EQ(w.Text("StatusLabel"), "連接埠開啟失敗：找不到 COM99。請確認讀取器已接上，或到「連接」頁改選連接埠。\n" +
                                         zqx::Compose(zqx::MessageId::NotLinked).chinese);
    w.Click("AutoConnectCheck");
    EXPECT_NE(w.Ini().find("autoConnect=0\r\n"), std::string::npos) << w.Ini();
  }
}

// A table the source lacks is refused at 連線, named, before the port opens.
TEST(Win32Link, AWrongTableIsRefusedAtConnect) {
  zqx::test::TempDir data;
  const std::string database = data.File("goods.db");
  zqx::test::SqliteExec(database, "CREATE TABLE goods (code TEXT, name TEXT);");
  WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM9\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" +
                                database + "\r\ncomp=1\r\ncmptable=FPdev\r\ncmpfield=code\r\n"});
  ASSERT_EQ(w.Start(), zqx::Bridge::StartUp::Ready);
  w.Click("Button1");
  EXPECT_EQ(w.dialogs.shown,
            std::vector<std::string>{"message: 比對設定與資料來源不符：資料表「FPdev」不存在。請到「比對」頁修正。"});
  EXPECT_TRUE(Enabled(w.Find("Button1")));
  EXPECT_FALSE(Enabled(w.Find("Button2")));
  EXPECT_TRUE(Enabled(w.Find("TabSheet3")));
}

// A port typed any way is taken as its name at 連線; a port that does not
// open gives the one box, and the line under the pages says why. (Wine lets
// a second handle open a port that another holds, so "in use" cannot be
// met here.)
TEST(Win32Link, APortTypedAnyWayLinksAndOneThatDoesNotOpenSaysWhy) {
  if (Environment("ZQX_TEST_COM_PORT").empty()) ZQX_MISSING_PART("ZQX_TEST_COM_PORT unset");
  zqx::test::TempDir data;
  const std::string database = data.File("goods.db");
  zqx::test::SqliteExec(database, "CREATE TABLE goods (code TEXT);");
  WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM1\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" +
                                database + "\r\n"});
  ASSERT_EQ(w.Start(), zqx::Bridge::StartUp::Ready);

  w.Type("ComboBox3", "ＣＯＭ９９");
  w.Click("Button1");
  EXPECT_EQ(w.dialogs.shown, std::vector<std::string>{"message: 連接埠開啟失敗"});
  EXPECT_EQ(w.Text("ComboBox3"), "COM99");
  EXPECT_EQ(w.Text("StatusLabel"), "連接埠開啟失敗：找不到 COM99。請確認讀取器已接上，或到「連接」頁改選連接埠。\n" +
                                       zqx::Compose(zqx::MessageId::NotLinked).chinese);
  EXPECT_TRUE(Enabled(w.Find("Button1")));
  const std::string runLog = zqx::test::ReadFileBytes(w.window->form().bridge().files().RunLogName());
  EXPECT_NE(runLog.find(", COM PORT ERROR: no such device (COM99)\r\n"), std::string::npos) << runLog;

  w.Type("ComboBox3", " " + Environment("ZQX_TEST_COM_PORT") + " ");
  w.Click("Button1");
  EXPECT_EQ(w.dialogs.shown.size(), 1u) << w.dialogs.shown.back();
  EXPECT_EQ(w.Text("ComboBox3"), "COM" + Environment("ZQX_TEST_COM_PORT"));
  EXPECT_TRUE(Enabled(w.Find("Button2"))) << "linked";
  EXPECT_EQ(w.Text("StatusLabel"), "") << "the reason goes with the next 連線";
  w.Click("Button2");
}

// A text that names no port is said at 連線, with what to type.
TEST(Win32Link, APortBoxTextThatNamesNoPortSaysWhatToType) {
  WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM1\r\n"});
  ASSERT_EQ(w.Start(), zqx::Bridge::StartUp::Ready);
  w.Type("ComboBox3", "讀取器");
  w.Click("Button1");
  const std::string why = "無法辨識連接埠「讀取器」。請到「連接」頁輸入連接埠，例如 COM3 或 3。";
  EXPECT_EQ(w.dialogs.shown, std::vector<std::string>{"message: " + why});
  EXPECT_EQ(w.Text("StatusLabel"), why + "\n" + zqx::Compose(zqx::MessageId::NotLinked).chinese);
  EXPECT_EQ(w.Text("ComboBox3"), "讀取器");
}

}  // namespace
