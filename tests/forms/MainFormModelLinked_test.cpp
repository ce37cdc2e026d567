// The page models on a real device link and data source: what Connect and
// Disconnect enable, the line under the pages, the table and field lists of
// page "比對", and a device path typed into the port box.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/CodePage.h"
#include "platform/Timestamp.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/FormUnderTest.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/UnansweringServer.h"

namespace zqx {
namespace {

using test::FormUnderTest;

// A program folder whose ConFig.INI links COM7 (the pty) and a SQLite file
// with two tables.
struct Linkable {
  // comKeys: more keys of section [COM].
  explicit Linkable(const std::string& comKeys = "") : f({.iniUtf8 = Ini(comKeys)}) {}
  std::string Ini(const std::string& comKeys) {
    zqx::test::SqliteExec(database,
                          "CREATE TABLE items (code TEXT, name TEXT, price TEXT);"
                          "CREATE TABLE Notes (code TEXT, note TEXT);"
                          "INSERT INTO items VALUES ('4710001000011', '烏龍茶', '25');");
    return "[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + database +
           "\r\ncomp=1\r\ncmptable=items\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n"
           "[COM]\r\nCOM=COM7\r\n" + comKeys + "[Ports]\r\nCOM7=" + device.PortPath() + "\r\n";
  }
  // Runs the main thread's tasks until the line under the pages says something.
  std::string StatusWhenSaid() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      f.RunPosted();
      const std::string text = f.form->StatusText(LocalNow());
      if (!text.empty()) return text;
      device.ReadSome(std::chrono::milliseconds(20));
    }
    return {};
  }

  zqx::test::TempDir files;
  std::string database = files.File("demo.db");
  zqx::test::Pty device;
  FormUnderTest f;
};

constexpr Page kLockedPages[] = {Page::Database, Page::Write, Page::Compare, Page::Connect};

TEST(MainFormModelLinked, ConnectLocksTheSetupPagesUntilDisconnect) {
  Linkable link;
  MainFormModel& form = *link.f.form;
  ASSERT_EQ(form.Start(), Bridge::StartUp::Ready);
  const int changes = link.f.changes;
  form.Connect();
  ASSERT_TRUE(link.f.boxes.shown.empty()) << link.f.boxes.shown[0];
  EXPECT_GT(link.f.changes, changes);
  EXPECT_FALSE(form.ConnectEnabled());
  EXPECT_TRUE(form.DisconnectEnabled());
  for (Page page : kLockedPages) EXPECT_FALSE(form.PageEnabled(page)) << PageCaption(page);
  EXPECT_TRUE(form.PageEnabled(Page::Message));
  EXPECT_TRUE(form.PageEnabled(Page::About));
  EXPECT_FALSE(form.ShowPage(Page::Database));  // disabled: the tree takes no focus

  link.device.Write("4710001000011\r\n");
  const std::string status = link.StatusWhenSaid();
  EXPECT_NE(status.find(" 已找到，今日 1 筆\n4710001000011"), std::string::npos) << status;

  form.Disconnect();
  EXPECT_TRUE(form.ConnectEnabled());
  EXPECT_FALSE(form.DisconnectEnabled());
  for (Page page : kLockedPages) EXPECT_TRUE(form.PageEnabled(page)) << PageCaption(page);
  EXPECT_EQ(form.StatusText(LocalNow()), "");
}

// The next start on the same day counts on from the scans of the run before.
TEST(MainFormModelLinked, TodaysCountGoesOnAfterARestart) {
  Linkable link;
  ASSERT_EQ(link.f.form->Start(), Bridge::StartUp::Ready);
  link.f.form->Connect();
  for (const char* value : {"4710001000011", "9999"}) {
    link.device.Write(std::string(value) + "\r\n");
    const auto counted = [&] {
      link.f.RunPosted();
      return link.f.form->StatusText(LocalNow()).find(std::string("\n") + value) != std::string::npos;
    };
    ASSERT_TRUE(test::Eventually(counted)) << value;
  }
  ASSERT_TRUE(link.f.form->Quit());

  link.f.StartAgain();
  ASSERT_EQ(link.f.form->Start(), Bridge::StartUp::Ready);
  link.f.form->Connect();
  link.device.Write("4710001000011\r\n");
  const std::string status = link.StatusWhenSaid();
  EXPECT_NE(status.find(" 已找到，今日 3 筆\n4710001000011"), std::string::npos) << status;
  EXPECT_TRUE(link.f.boxes.shown.empty()) << link.f.boxes.shown[0];
}

// With "啟動時自動連線" on, the link comes up once the start-up is done and
// the window's loop runs, without a click.
TEST(MainFormModelLinked, AutoConnectLinksAfterTheStartUp) {
  Linkable link("autoConnect=1\r\n");
  MainFormModel& form = *link.f.form;
  ASSERT_EQ(form.Start(), Bridge::StartUp::Ready);
  EXPECT_TRUE(form.connectPage().AutoConnect());
  EXPECT_FALSE(form.bridge().deviceLink().IsLinked());  // not inside the start-up itself
  link.f.RunPosted();
  ASSERT_TRUE(link.f.boxes.shown.empty()) << link.f.boxes.shown[0];
  EXPECT_TRUE(form.DisconnectEnabled());
  link.device.Write("4710001000011\r\n");
  const std::string status = link.StatusWhenSaid();
  EXPECT_NE(status.find(" 已找到，今日 1 筆\n4710001000011"), std::string::npos) << status;
}

// Quit while linked saves and ends the link.
TEST(MainFormModelLinked, QuitEndsTheLink) {
  Linkable link;
  link.f.form->Start();
  link.f.form->Connect();
  ASSERT_TRUE(link.f.form->DisconnectEnabled());
  EXPECT_TRUE(link.f.form->Quit());
  EXPECT_FALSE(link.f.form->bridge().deviceLink().IsLinked());
  EXPECT_FALSE(link.f.form->bridge().link().Port);
}

// Showing page "比對" lists the tables (the box's text stays); a table chosen
// lists its fields in the four field boxes, whose texts stay.
TEST(ComparePageModelLinked, ListsTablesAndFields) {
  Linkable link;
  link.f.form->Start();
  ComparePageModel& page = link.f.form->comparePage();
  page.SetTableText("typed");
  link.f.form->ShowPage(Page::Compare);
  EXPECT_EQ(page.Table().list, (std::vector<std::string>{"items", "Notes"}));
  EXPECT_EQ(page.Table().text, "typed");
  EXPECT_TRUE(page.CompareField().list.empty());  // listed only when a table is chosen

  page.ChooseTable("items");
  EXPECT_TRUE(link.f.boxes.shown.empty());
  EXPECT_EQ(page.CompareField().list, (std::vector<std::string>{"code", "name", "price"}));
  EXPECT_EQ(page.CompareField().text, "code");
  for (int i = 0; i < ComparePageModel::kReturnFields; ++i) {
    EXPECT_EQ(page.Return(i).column.list, (std::vector<std::string>{"code", "name", "price"}));
  }
  EXPECT_EQ(page.Return(0).column.text, "name");
  page.ChooseTable("Notes");
  EXPECT_EQ(page.Return(2).column.list, (std::vector<std::string>{"code", "note"}));
}

// Define keeps the table when the new source has it, as that source writes it.
TEST(DatabasePageModelLinked, DefineKeepsATableTheNewSourceHas) {
  Linkable link;
  link.f.form->Start();
  const std::string other = link.files.File("other.db");
  zqx::test::SqliteExec(other, "CREATE TABLE ITEMS (code TEXT, name TEXT); CREATE TABLE stock (sku TEXT);");
  link.f.dialogs.editAnswer = "Provider=SQLite;Data Source=" + other;
  link.f.form->databasePage().Define();
  EXPECT_TRUE(link.f.boxes.shown.empty());
  const ChoiceBox tables = link.f.form->comparePage().Table();
  EXPECT_EQ(tables.list, (std::vector<std::string>{"ITEMS", "stock"}));
  EXPECT_EQ(tables.text, "ITEMS");
  EXPECT_EQ(link.f.form->databasePage().ConnectionStringText(), *link.f.dialogs.editAnswer);
  EXPECT_NE(link.f.Ini().find("connect=Provider=SQLite;Data Source=" + other + "\r\n"), std::string::npos);
}

// A new source that lacks the chosen table: the box names it at once, and
// Connect refuses it until page "比對" is put right.
TEST(DatabasePageModelLinked, DefineSaysWhichSettingsTheNewSourceLacks) {
  Linkable link;
  link.f.boxes.language = Language::Chinese;
  link.f.form->Start();
  const std::string other = link.files.File("other.db");
  zqx::test::SqliteExec(other, "CREATE TABLE stock (sku TEXT, name TEXT);");
  link.f.dialogs.editAnswer = "Provider=SQLite;Data Source=" + other;
  link.f.form->databasePage().Define();
  const std::string misfit = "message: 比對設定與資料來源不符：資料表「items」不存在。請到「比對」頁修正。";
  EXPECT_EQ(link.f.boxes.shown, std::vector<std::string>{misfit});
  EXPECT_EQ(link.f.form->comparePage().Table().text, "");

  link.f.boxes.shown.clear();
  link.f.form->Connect();
  EXPECT_EQ(link.f.boxes.shown, std::vector<std::string>{"message: 比對設定與資料來源不符：未選擇比對資料表。請到「比對」頁修正。"});
  EXPECT_TRUE(link.f.form->ConnectEnabled());

  link.f.boxes.shown.clear();
  link.f.form->comparePage().ChooseTable("stock");
  link.f.form->comparePage().ChooseCompareField("sku");
  link.f.form->Connect();
  EXPECT_TRUE(link.f.boxes.shown.empty()) << link.f.boxes.shown[0];
  EXPECT_TRUE(link.f.form->DisconnectEnabled());
}

// A failed line's box holds no line behind it: while it is open the next
// lines are answered, no second box opens, and the line under the pages
// counts them; once it is closed the next failure has a box of its own.
TEST(MainFormModelLinked, AFailedLinesBoxHoldsNoLineBehindIt) {
  Linkable link;
  MainFormModel& form = *link.f.form;
  ASSERT_EQ(form.Start(), Bridge::StartUp::Ready);
  form.Connect();
  ASSERT_TRUE(form.DisconnectEnabled());
  zqx::test::SqliteExec(link.database, "DROP TABLE items;");

  // The box runs the window's tasks while open, as a modal box's loop does.
  std::size_t answeredWhileOpen = 0;
  std::string statusWhileOpen;
  bool held = false;  // only the first box is held open
  link.f.boxes.whileShown = [&] {
    if (held) return;
    held = true;
    EXPECT_EQ(zqx::test::ReadFrames(link.device).size(), 1u) << "the failed line was answered before its box";
    link.device.Write("B2\r\nC3\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answeredWhileOpen < 2 && std::chrono::steady_clock::now() < deadline) {
      link.f.RunPosted();
      answeredWhileOpen += zqx::test::ReadFrames(link.device, std::chrono::milliseconds(20)).size();
    }
    statusWhileOpen = form.StatusText(LocalNow());
  };
  link.device.Write("A1\r\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (link.f.boxes.shown.empty() && std::chrono::steady_clock::now() < deadline) {
    link.f.RunPosted();
    link.device.ReadSome(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(answeredWhileOpen, 2u);
  EXPECT_EQ(link.f.boxes.shown, std::vector<std::string>{"message: no such table: items"});
  EXPECT_NE(statusWhileOpen.find(" 查詢失敗，今日 3 筆\n資料庫離線，另有 2 筆查詢失敗　C3"), std::string::npos) << statusWhileOpen;
  EXPECT_EQ(form.StatusText(LocalNow()).find("另有"), std::string::npos) << "closed: the count goes";

  link.device.Write("D4\r\n");
  while (link.f.boxes.shown.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    link.f.RunPosted();
    link.device.ReadSome(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(link.f.boxes.shown.size(), 2u);
}

// A device path typed into the port box is not written while typed; when the
// user is done it becomes the port name mapped to it.
TEST(ConnectPageModelLinked, ATypedDevicePathBecomesAPortName) {
  Linkable link;
  link.f.form->Start();
  ConnectPageModel& page = link.f.form->connectPage();
  EXPECT_EQ(page.DeviceText(), "→ " + link.device.PortPath());
  zqx::test::Pty other;
  page.TypePort(other.PortPath());
  EXPECT_EQ(page.DeviceText(), "→ " + other.PortPath());
  EXPECT_NE(link.f.Ini().find("COM=COM7\r\n"), std::string::npos);  // not written yet
  ASSERT_TRUE(page.CommitPort());
  const std::string name = page.PortText();
  EXPECT_EQ(name.rfind("COM", 0), 0u) << name;
  EXPECT_NE(link.f.Ini().find("COM=" + name + "\r\n"), std::string::npos) << link.f.Ini();
  EXPECT_NE(link.f.Ini().find(name + "=" + other.PortPath() + "\r\n"), std::string::npos) << link.f.Ini();
  EXPECT_EQ(page.DeviceText(), "→ " + other.PortPath());
  page.TypePort("nonsense");
  EXPECT_EQ(page.DeviceText(), "");
}

// A port typed any way becomes its name when the user is done, written as
// that; the line under the box names its device all along.
TEST(ConnectPageModelLinked, APortHoweverTypedBecomesItsName) {
  Linkable link;
  link.f.form->Start();
  ConnectPageModel& page = link.f.form->connectPage();
  for (const char* typed : {"7", " com07 ", "ＣＯＭ７"}) {
    SCOPED_TRACE(typed);
    page.TypePort(codepage::Utf8ToNarrow(typed));
    EXPECT_EQ(page.DeviceText(), "→ " + link.device.PortPath());
    ASSERT_TRUE(page.CommitPort());
    EXPECT_EQ(page.PortText(), "COM7");
    EXPECT_NE(link.f.Ini().find("[COM]\r\nCOM=COM7\r\n"), std::string::npos) << link.f.Ini();
  }
  page.TypePort("7");
  link.f.form->Connect();  // commits first
  EXPECT_EQ(page.PortText(), "COM7");
  EXPECT_TRUE(link.f.boxes.shown.empty());
  EXPECT_TRUE(link.f.form->bridge().deviceLink().IsLinked());
}

// The box says only that the port did not open; the line under the pages
// says why and what to do, until the next Connect.
TEST(MainFormModelLinked, APortThatDoesNotOpenSaysWhyUnderThePages) {
  Linkable link;
  MainFormModel& form = *link.f.form;
  form.Start();
  form.connectPage().TypePort("COM300");  // no device of its own, none mapped
  form.Connect();
  EXPECT_EQ(link.f.boxes.shown, std::vector<std::string>{"message: Cannot open the port"}) << "a tool's box";
  EXPECT_EQ(form.StatusText(LocalNow()), "連接埠開啟失敗：找不到 COM300。請確認讀取器已接上，或到「連接」頁改選連接埠。\n" +
                                             Compose(MessageId::NotLinked).chinese);
  const std::string& runLog = form.bridge().files().RunLogName();
  EXPECT_NE(zqx::test::ReadFileBytes(runLog).find(", COM PORT ERROR: no device for this port number (COM300)\r\n"),
            std::string::npos);

  form.connectPage().TypePort("COM7");
  form.Connect();
  EXPECT_TRUE(form.bridge().deviceLink().IsLinked());
  EXPECT_EQ(form.StatusText(LocalNow()), "") << "linked: the reason goes";
}

// 連線 to a device server that does not answer keeps the window going: the
// link comes up without a box, the line under the pages says the port is
// lost (the reader connects in the background), and 中斷 ends it.
TEST(MainFormModelLinked, ADeviceServerThatDoesNotAnswerLinksWithoutABoxAndSaysThePortIsLost) {
  Linkable link;
  zqx::test::UnansweringServer server;
  MainFormModel& form = *link.f.form;
  link.f.boxes.language = Language::Chinese;
  form.Start();
  form.connectPage().TypePort("tcp://127.0.0.1:" + server.Port());
  form.Connect();
  EXPECT_TRUE(form.bridge().deviceLink().IsLinked());
  EXPECT_TRUE(link.f.boxes.shown.empty());
  EXPECT_FALSE(form.ConnectEnabled());
  EXPECT_TRUE(form.DisconnectEnabled());
  const std::string portName = form.connectPage().PortText();
  EXPECT_EQ(link.StatusWhenSaid(), PortEventNotice(PortEvent::Lost, portName).In(Language::Chinese));

  form.Disconnect();
  EXPECT_FALSE(form.bridge().deviceLink().IsLinked());
  EXPECT_TRUE(form.ConnectEnabled());
}

}  // namespace
}  // namespace zqx
