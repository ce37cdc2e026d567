// Page "連接" without a window: the port box's writes, auto-connect and
// what an entry shows.

#include <gtest/gtest.h>

#include "support/FormUnderTest.h"

namespace zqx {
namespace {

using test::FormUnderTest;

// A port name typed or chosen is written at once.
TEST(ConnectPageModel, APortNameIsWrittenAtOnce) {
  FormUnderTest f({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n", .ports = {3}});
  f.form->Start();
  f.form->connectPage().TypePort("COM15");
  EXPECT_NE(f.Ini().find("COM=COM15\r\n"), std::string::npos) << f.Ini();
  EXPECT_TRUE(f.form->connectPage().CommitPort());
  EXPECT_EQ(f.form->connectPage().PortText(), "COM15");
}

// "啟動時自動連線": off by default, written at once when ticked or cleared.
TEST(ConnectPageModel, AutoConnectIsWrittenAtOnce) {
  FormUnderTest f({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n", .ports = {3}});
  f.form->Start();
  ConnectPageModel& page = f.form->connectPage();
  EXPECT_FALSE(page.AutoConnect());
  page.SetAutoConnect(true);
  EXPECT_TRUE(page.AutoConnect());
  EXPECT_EQ(f.Ini(), "[COM]\r\nCOM=COM3\r\nautoConnect=1\r\n");
  page.SetAutoConnect(false);
  EXPECT_EQ(f.Ini(), "[COM]\r\nCOM=COM3\r\nautoConnect=0\r\n");
  EXPECT_TRUE(f.boxes.shown.empty());
}

TEST(ConnectPageModel, AnEntryShowsItsDevice) {
  EXPECT_EQ(ConnectPageModel::EntryCaption({"COM7", "/dev/ttyUSB0"}), "COM7 — /dev/ttyUSB0");
  EXPECT_EQ(ConnectPageModel::EntryCaption({"COM7", ""}), "COM7");
}

}  // namespace
}  // namespace zqx
