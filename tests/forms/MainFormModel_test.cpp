// The rules of the main form and its pages, without a window: the start-up
// page, what Connect enables, the seconds, spacing and test-text rules, the
// port box's writes, the kind tree and Define's password rule, Browse (and
// what the chosen file lacks, with the Access test databases), Quit and the
// end of the session.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/CodePage.h"
#include "platform/Timestamp.h"
#include "support/FormUnderTest.h"
#include "support/MissingPart.h"

namespace zqx {
namespace {

using test::FormUnderTest;

constexpr Page kAllPages[] = {Page::Database, Page::Write, Page::Compare,
                              Page::Connect,  Page::Message, Page::About};

TEST(MainFormModel, AReadyStartEndsOnTheConnectPageWithEveryPageLoaded) {
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=3\r\ndbfileName=/data/庫存.xls\r\ninput=1\r\n"
                              "cmptable=商品$\r\nfiledName2=價格:\r\n[Message]\r\nAUTOClose=50\r\n"
                              "[COM]\r\nCOM=COM12\r\n",
                   .ports = {1, 7}});
  ASSERT_EQ(f.form->Start(), Bridge::StartUp::Ready);
  EXPECT_TRUE(f.boxes.shown.empty());
  EXPECT_EQ(f.form->CurrentPage(), Page::Connect);
  EXPECT_GT(f.changes, 0);

  DatabasePageModel& database = f.form->databasePage();
  EXPECT_EQ(database.SelectedNode(), 3);
  EXPECT_EQ(database.CurrentPanel(), DatabasePageModel::Panel::File);
  EXPECT_EQ(codepage::NarrowToUtf8(database.DatabaseFile()), "/data/庫存.xls");
  EXPECT_TRUE(f.form->writePage().WriteEnabled());
  EXPECT_EQ(codepage::NarrowToUtf8(f.form->comparePage().Table().text), "商品$");
  EXPECT_EQ(codepage::NarrowToUtf8(f.form->comparePage().Return(1).label), "價格:");
  EXPECT_EQ(f.form->messagePage().SecondsText(), "10");
  ASSERT_EQ(f.form->connectPage().Ports().size(), 2u);
  EXPECT_EQ(f.form->connectPage().Ports()[1].name, "COM7");
  EXPECT_EQ(f.form->connectPage().PortText(), "COM12");
}

// A failed step leaves the form on page "比對" with its show handler run; the
// kind was loaded, the port box stays empty.
TEST(MainFormModel, AFailedStartEndsOnTheComparePage) {
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=Provider=Nope.1\r\n", .portListFails = true});
  ASSERT_EQ(f.form->Start(), Bridge::StartUp::EndedEarly);
  EXPECT_EQ(f.form->CurrentPage(), Page::Compare);
  ASSERT_EQ(f.boxes.shown.size(), 2u);
  EXPECT_EQ(f.boxes.shown[0], "error: The serial transport is not available");
  EXPECT_EQ(f.boxes.shown[1].rfind("message: ", 0), 0u) << f.boxes.shown[1];  // the table list
  EXPECT_TRUE(f.form->databasePage().Loaded());
  EXPECT_TRUE(f.form->connectPage().Ports().empty());
  EXPECT_EQ(f.form->connectPage().PortText(), "");
  // The reason is in the run log, which the next start today takes again.
  const std::string& runLog = f.form->bridge().files().RunLogName();
  EXPECT_NE(test::ReadFileBytes(runLog).find(", Start failed: The serial transport is not available\r\n"),
            std::string::npos);
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ZQXWDB-failed-start")),
            runLog.substr(runLog.find_last_of("/\\") + 1) + "\n");
}

// Idle: Connect available, Disconnect not, every page enabled. A Connect
// that fails says why and leaves it so.
TEST(MainFormModel, AFailedConnectLeavesEverythingEnabled) {
  FormUnderTest f({.iniUtf8 = "[COM]\r\nCOM=COMx\r\n"});
  f.boxes.language = Language::Chinese;
  f.form->Start();
  const auto idle = [&f] {
    EXPECT_TRUE(f.form->ConnectEnabled());
    EXPECT_FALSE(f.form->DisconnectEnabled());
    for (Page page : kAllPages) EXPECT_TRUE(f.form->PageEnabled(page)) << PageCaption(page);
  };
  idle();
  f.form->Connect();
  const std::string why = "無法辨識連接埠「COMx」。請到「連接」頁輸入連接埠，例如 COM3 或 3。";
  EXPECT_EQ(f.boxes.shown, std::vector<std::string>{"message: " + why});
  EXPECT_EQ(f.form->StatusText(LocalNow()), why + "\n" + Compose(MessageId::NotLinked).chinese)
      << "the line under the pages keeps saying it";
  idle();
}

// Page "資料庫" shown while enabled gives the kind tree the focus; shown
// again after hiding, the current page's show handler runs again.
TEST(MainFormModel, ShowHandlers) {
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=Provider=Nope.1\r\n"});
  f.form->Start();
  EXPECT_TRUE(f.form->ShowPage(Page::Database));
  EXPECT_EQ(f.form->CurrentPage(), Page::Database);
  EXPECT_TRUE(f.form->ShownAgain());
  EXPECT_TRUE(f.boxes.shown.empty());
  EXPECT_FALSE(f.form->ShowPage(Page::Compare));  // lists the tables: the source does not open
  EXPECT_FALSE(f.form->ShownAgain());
  EXPECT_EQ(f.boxes.shown, (std::vector<std::string>(2, "message: Provider 'Nope.1' is not supported")));
}

TEST(MainFormModel, QuitAnsweredCancelSavesNothing) {
  FormUnderTest f({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
  f.boxes.language = Language::Chinese;
  f.form->Start();
  f.form->writePage().SetWriteEnabled(true);
  f.dialogs.confirmAnswer = false;
  EXPECT_FALSE(f.form->Quit());
  EXPECT_EQ(f.dialogs.asked, std::vector<std::string>{"Zqxweb: 確定要離開Zqxweb嗎？"});
  EXPECT_EQ(f.Ini(), "[COM]\r\nCOM=COM3\r\n");
  EXPECT_FALSE(f.form->Ending());
}

TEST(MainFormModel, QuitAnsweredOkSavesWhatThePagesSet) {
  FormUnderTest f({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
  f.form->Start();
  f.form->writePage().SetWriteEnabled(true);
  f.form->writePage().SetPrefix("lot");
  f.form->messagePage().TypeSeconds("7");
  f.form->messagePage().ChooseSpacing(1);
  f.form->comparePage().SetReturnEnabled(2, true);
  f.form->comparePage().ChooseReturnColumn(2, "price");
  f.form->databasePage().ChooseNode(DatabasePageModel::kRootNode);
  EXPECT_TRUE(f.form->Quit());
  EXPECT_TRUE(f.form->Ending());
  const std::string ini = f.Ini();
  for (const char* line : {"input=1", "WriteFILE=lot", "AUTOClose=7", "LineSpace=1", "compret3=1",
                           "cmpretfield3=price", "dbType=0", "COM=COM3"}) {
    EXPECT_NE(ini.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << ini;
  }
}

// The end of the session closes the dialogs and ends without a question or a save.
TEST(MainFormModel, TheSessionsEndAsksAndSavesNothing) {
  FormUnderTest f({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
  f.form->Start();
  f.form->writePage().SetWriteEnabled(true);
  f.form->EndSession();
  EXPECT_TRUE(f.form->Ending());
  EXPECT_EQ(f.dialogs.closedAll, 1);
  EXPECT_TRUE(f.dialogs.asked.empty());
  EXPECT_EQ(f.Ini(), "[COM]\r\nCOM=COM3\r\n");
}

// Typed seconds count only as a whole number from 1 to 10; the field keeps
// what was typed.
TEST(MessagePageModel, TypedSeconds) {
  const std::pair<const char*, int> cases[] = {{"7", 7},  {"010", 10}, {"+5", 5},  {"50", 3},
                                               {"0", 3},  {"abc", 3},  {"", 3},    {"-5", 3}};
  for (const auto& [typed, seconds] : cases) {
    FormUnderTest f({.iniUtf8 = "[Message]\r\nAUTOClose=3\r\n"});
    f.form->Start();
    MessagePageModel& page = f.form->messagePage();
    page.TypeSeconds(typed);
    EXPECT_EQ(page.Seconds(), seconds) << typed;
    EXPECT_EQ(f.form->bridge().settings().AutoCloseSeconds, seconds) << typed;
    EXPECT_EQ(page.SecondsText(), typed);
  }
}

TEST(MessagePageModel, StepsStopAtBothEnds) {
  FormUnderTest f({.iniUtf8 = "[Message]\r\nAUTOClose=3\r\n"});
  f.form->Start();
  MessagePageModel& page = f.form->messagePage();
  page.TypeSeconds("30");  // not valid: 3 stays
  EXPECT_TRUE(page.StepSeconds(+1));
  EXPECT_EQ(page.SecondsText(), "4");
  for (int i = 0; i < 6; ++i) page.StepSeconds(+1);
  EXPECT_FALSE(page.StepSeconds(+1));
  EXPECT_EQ(page.SecondsText(), "10");
  page.TypeSeconds("x");
  EXPECT_FALSE(page.StepSeconds(+1));
  EXPECT_EQ(page.SecondsText(), "x");  // at the end: nothing changes
  for (int i = 0; i < 9; ++i) page.StepSeconds(-1);
  EXPECT_FALSE(page.StepSeconds(-1));
  EXPECT_EQ(page.SecondsText(), "1");
  EXPECT_EQ(f.form->bridge().settings().AutoCloseSeconds, 1);
}

TEST(MessagePageModel, SpacingTakesOnlyItsEntries) {
  FormUnderTest f;
  f.form->Start();
  MessagePageModel& page = f.form->messagePage();
  EXPECT_EQ(MessagePageModel::SpacingEntries(), (std::vector<std::string>{"1行", "2行"}));
  page.ChooseSpacing(1);
  page.ChooseSpacing(2);
  EXPECT_EQ(page.Spacing(), 1);
}

// 58 narrow bytes: 58 Latin letters, 29 Chinese characters, never half of one.
TEST(MessagePageModel, TestTextIsCutAt58Bytes) {
  const std::string chinese = "測";
  std::string forty, twentyNine;
  for (int i = 0; i < 40; ++i) forty += chinese;
  for (int i = 0; i < 29; ++i) twentyNine += chinese;
  const std::pair<std::string, std::string> cases[] = {
      {std::string(70, 'a'), std::string(58, 'a')},
      {forty, twentyNine},
      {std::string(57, 'a') + "測試", std::string(57, 'a')},
      {"hello", "hello"},
  };
  FormUnderTest f;
  f.form->Start();
  for (const auto& [typed, kept] : cases) {
    const std::string& text = f.form->messagePage().TypeTestText(codepage::Utf8ToNarrow(typed));
    EXPECT_EQ(codepage::NarrowToUtf8(text), kept);
    EXPECT_EQ(f.form->bridge().settings().TestText, text);
  }
}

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

// At start, Connect runs by itself only with "autoConnect" on and every
// step done; one that fails is said as a clicked one is, and the line under
// the pages keeps saying the reader is not linked until a Connect works.
TEST(MainFormModel, AutoConnectRunsOnceTheStartUpIsDone) {
  struct Case {
    const char* name;
    std::string ini;
    bool portListFails;
    bool connects;
  };
  const Case cases[] = {
      {"off by default", "[COM]\r\nCOM=COMx\r\n", false, false},
      {"on", "[COM]\r\nCOM=COMx\r\nautoConnect=1\r\n", false, true},
      {"on, but the start-up failed", "[COM]\r\nCOM=COMx\r\nautoConnect=1\r\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormUnderTest f({.iniUtf8 = c.ini, .portListFails = c.portListFails});
    f.boxes.language = Language::Chinese;
    f.form->Start();
    const std::size_t boxesAtStart = f.boxes.shown.size();
    EXPECT_EQ(f.form->StatusText(LocalNow()), "");
    f.RunPosted();
    if (!c.connects) {
      EXPECT_EQ(f.boxes.shown.size(), boxesAtStart);
      EXPECT_EQ(f.form->StatusText(LocalNow()), "");
      continue;
    }
    const std::string why = "無法辨識連接埠「COMx」。請到「連接」頁輸入連接埠，例如 COM3 或 3。";
    EXPECT_EQ(f.boxes.shown, std::vector<std::string>{"message: " + why});
    EXPECT_TRUE(f.form->ConnectEnabled());
    EXPECT_EQ(f.form->StatusText(LocalNow()), why + "\n" + Compose(MessageId::NotLinked).chinese);
    f.form->connectPage().TypePort("COMy");
    f.form->Connect();  // clicked, and failing again
    EXPECT_EQ(f.form->StatusText(LocalNow()),
              "無法辨識連接埠「COMy」。請到「連接」頁輸入連接埠，例如 COM3 或 3。\n" + Compose(MessageId::NotLinked).chinese);
  }
}

TEST(ConnectPageModel, AnEntryShowsItsDevice) {
  EXPECT_EQ(ConnectPageModel::EntryCaption({"COM7", "/dev/ttyUSB0"}), "COM7 — /dev/ttyUSB0");
  EXPECT_EQ(ConnectPageModel::EntryCaption({"COM7", ""}), "COM7");
}

// Until the kind is loaded no node is selected and the fields are empty.
TEST(DatabasePageModel, NothingShowsBeforeTheKindIsLoaded) {
  FormUnderTest f({.iniUtf8 = "[database]\r\nconnect=DSN=a\r\n"});
  DatabasePageModel& page = f.form->databasePage();
  EXPECT_EQ(page.SelectedNode(), DatabasePageModel::kNoNode);
  EXPECT_EQ(page.ConnectionStringText(), "");
}

// The root counts as kind 0; each node shows its panel and the connection
// follows the kind.
TEST(DatabasePageModel, TheTreeChoosesKindPanelAndConnection) {
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=DSN=stock\r\ndbfileName=/data/a.xls\r\n"});
  f.form->Start();
  DatabasePageModel& page = f.form->databasePage();
  const struct {
    int node;
    int kind;
    DatabasePageModel::Panel panel;
    const char* connection;
  } cases[] = {
      {3, 3, DatabasePageModel::Panel::File, nullptr},
      {DatabasePageModel::kRootNode, 0, DatabasePageModel::Panel::ConnectionString, "DSN=stock"},
      {2, 2, DatabasePageModel::Panel::File, nullptr},
      {1, 1, DatabasePageModel::Panel::ConnectionString, "DSN=stock"},
  };
  for (const auto& c : cases) {
    page.ChooseNode(c.node);
    EXPECT_EQ(page.SelectedNode(), c.node);
    EXPECT_EQ(f.form->bridge().settings().Kind, c.kind);
    EXPECT_EQ(page.CurrentPanel(), c.panel) << c.node;
    const std::string expected = c.connection ? c.connection
                                 : c.kind == 2 ? AccessConnectionString("/data/a.xls")
                                               : ExcelConnectionString("/data/a.xls");
    EXPECT_EQ(f.form->bridge().connection().ConnectionString(), expected) << c.node;
  }
  page.ChooseNode(4);  // no such node: nothing changes
  EXPECT_EQ(page.SelectedNode(), 1);
}

// A stored password shows as "***", and the field is then read-only.
TEST(DatabasePageModel, AStoredPasswordNeverShows) {
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=0\r\nconnect=DSN=pg;UID=sa;PWD=s3cret\r\n"});
  f.form->Start();
  DatabasePageModel& page = f.form->databasePage();
  EXPECT_EQ(page.ConnectionStringText().find("s3cret"), std::string::npos);
  EXPECT_NE(page.ConnectionStringText().find("***"), std::string::npos);
  EXPECT_TRUE(page.ConnectionStringReadOnly());
  EXPECT_FALSE(page.ConnectionStringTip().empty());
  page.TypeConnectionString("DSN=other");  // a read-only field takes no typing
  EXPECT_EQ(f.form->bridge().settings().ConnectionString, "DSN=pg;UID=sa;PWD=s3cret");

  FormUnderTest plain({.iniUtf8 = "[database]\r\ndbType=0\r\nconnect=DSN=pg\r\n"});
  plain.form->Start();
  EXPECT_EQ(plain.form->databasePage().ConnectionStringText(), "DSN=pg");
  EXPECT_FALSE(plain.form->databasePage().ConnectionStringReadOnly());
  EXPECT_EQ(plain.form->databasePage().ConnectionStringTip(), "");
}

// Define starts the editor on the string in effect, typed ones included; a
// cancelled or unchanged editor changes nothing.
TEST(DatabasePageModel, DefineCancelledOrUnchangedChangesNothing) {
  const std::string ini = "[database]\r\ndbType=0\r\nconnect=DSN=pg;PWD=s3cret\r\n";
  for (const bool cancelled : {true, false}) {
    FormUnderTest f({.iniUtf8 = ini});
    f.form->Start();
    f.dialogs.editAnswer = cancelled ? std::nullopt : std::optional<std::string>("DSN=pg;PWD=s3cret");
    f.form->databasePage().Define();
    EXPECT_EQ(f.dialogs.editStartedWith, std::vector<std::string>{"DSN=pg;PWD=s3cret"});
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_EQ(f.Ini(), ini);
  }
}

// A string the settings file cannot read back whole is refused before
// anything changes.
TEST(DatabasePageModel, DefineRefusesAStringTooLongToSave) {
  const std::string ini = "[database]\r\ndbType=0\r\nconnect=DSN=pg\r\n";
  FormUnderTest f({.iniUtf8 = ini});
  f.form->Start();
  f.dialogs.editAnswer = "DSN=pg;" + std::string(2100, 'x') + "=1";
  f.form->databasePage().Define();
  ASSERT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_EQ(f.boxes.shown[0].rfind("error: The connection string is too long to be saved", 0), 0u)
      << f.boxes.shown[0];
  EXPECT_EQ(f.Ini(), ini);
  EXPECT_EQ(f.form->databasePage().ConnectionStringText(), "DSN=pg");
}

// Browse opens with the kind's filter, only for the file kinds.
TEST(DatabasePageModel, BrowseTakesAFileOfTheKind) {
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=2\r\n"});
  f.form->Start();
  DatabasePageModel& page = f.form->databasePage();
  f.dialogs.openFileAnswer = "/data/stock.mdb";
  page.Browse();
  EXPECT_EQ(page.DatabaseFile(), "/data/stock.mdb");
  page.ChooseNode(3);
  f.dialogs.openFileAnswer.reset();
  page.Browse();  // cancelled
  EXPECT_EQ(page.DatabaseFile(), "/data/stock.mdb");
  page.ChooseNode(0);
  page.Browse();
  page.ChooseNode(1);
  page.Browse();
  EXPECT_EQ(f.dialogs.filters, (std::vector<std::string>{"Access File (*.mdb)", "Excel Files (*.xls)"}));
}

// A file whose path the settings file's code page cannot hold (〇 is not in
// Big5) and that has no short name (none here; Windows: see the Win32 window
// test) is refused with what to do, chosen or typed; no '?' reaches the
// setting. A path the code page holds is taken as it is.
TEST(DatabasePageModel, AFileTheSettingsCannotNameIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes such a file by its short name: the Win32 window's test covers it";
#endif
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=3\r\ndbfileName=/data/stock.xls\r\n"});
  f.boxes.language = Language::Chinese;
  f.form->Start();
  DatabasePageModel& page = f.form->databasePage();
  const std::string folder = f.dir.File("二〇二六年度");
  std::filesystem::create_directory(folder);
  const std::string outside = folder + "/價目表.xls";
  test::WriteFileBytes(outside, "not a workbook");

  f.dialogs.openFileAnswer = outside;
  page.Browse();
  ASSERT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_NE(f.boxes.shown[0].find("請把檔案搬到"), std::string::npos) << f.boxes.shown[0];
  EXPECT_NE(f.boxes.shown[0].find(outside), std::string::npos) << f.boxes.shown[0];
  EXPECT_EQ(page.DatabaseFile(), "/data/stock.xls");

  page.TypeDatabaseFile(outside);
  EXPECT_EQ(page.DatabaseFile(), "");
  EXPECT_EQ(page.DatabaseFileText(), outside);
  page.FinishDatabaseFile();
  EXPECT_EQ(f.boxes.shown.size(), 2u);

  const std::string inside = f.dir.File("價目表.xls");
  page.TypeDatabaseFile(inside);
  page.FinishDatabaseFile();
  EXPECT_EQ(f.boxes.shown.size(), 2u);
  EXPECT_EQ(codepage::NarrowToUtf8(page.DatabaseFile()), inside);
  f.dialogs.openFileAnswer = inside;
  page.Browse();
  EXPECT_EQ(page.DatabaseFileText(), inside);
  ASSERT_TRUE(f.form->Quit());
  EXPECT_NE(f.Ini().find("dbfileName=" + inside + "\r\n"), std::string::npos) << f.Ini();
  EXPECT_EQ(f.Ini().find('?'), std::string::npos) << f.Ini();
}

// A file chosen with "..." that lacks what page 比對 names is said at once;
// one that cannot be opened says why; one that fits says nothing.
TEST(DatabasePageModel, BrowseSaysWhichSettingsTheChosenFileLacks) {
  const char* folder = std::getenv("ZQX_TESTDATA");
  if (folder == nullptr || *folder == '\0') {
    ZQX_MISSING_PART("ZQX_TESTDATA is not set: run scripts/fetch-test-data and set ZQX_TESTDATA to its folder");
  }
  const std::filesystem::path data(folder);
  const std::string fits = (data / "testodbc.mdb").string();
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=2\r\ndbfileName=" + fits +
                              "\r\ncomp=1\r\ncmptable=FPdev\r\ncmpfield=UserName\r\ncompret1=1\r\ncmpretfield1=id\r\n"});
  f.boxes.language = Language::Chinese;
  f.form->Start();
  DatabasePageModel& page = f.form->databasePage();
  f.dialogs.openFileAnswer = (data / "Monitor.mdb").string();
  page.Browse();
  EXPECT_EQ(f.boxes.shown,
            std::vector<std::string>{"message: 比對設定與資料來源不符：資料表「FPdev」不存在。請到「比對」頁修正。"});
  EXPECT_FALSE(f.form->bridge().connection().IsOpen());

  f.boxes.shown.clear();
  f.dialogs.openFileAnswer = f.dir.File("ConFig.INI");
  page.Browse();
  ASSERT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_EQ(f.boxes.shown[0].rfind("message: ", 0), 0u);
  EXPECT_EQ(f.boxes.shown[0].find("比對設定"), std::string::npos) << f.boxes.shown[0];

  f.boxes.shown.clear();
  f.dialogs.openFileAnswer = fits;
  page.Browse();
  EXPECT_TRUE(f.boxes.shown.empty()) << f.boxes.shown[0];
  EXPECT_EQ(page.DatabaseFile(), fits);
}

}  // namespace
}  // namespace zqx
