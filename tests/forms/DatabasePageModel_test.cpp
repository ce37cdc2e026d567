// Page "資料庫" without a window: the kind tree and Define's password rule,
// Browse (and what the chosen file lacks, with the Access test databases).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/CodePage.h"
#include "support/FormUnderTest.h"
#include "support/MissingPart.h"

namespace zqx {
namespace {

using test::FormUnderTest;

// Until the kind is loaded no node is selected, the fields are empty and
// the tree shows only its root; from then on it is expanded.
TEST(DatabasePageModel, NothingShowsBeforeTheKindIsLoaded) {
  FormUnderTest f({.iniUtf8 = "[database]\r\nconnect=DSN=a\r\n"});
  DatabasePageModel& page = f.form->databasePage();
  EXPECT_EQ(page.SelectedNode(), DatabasePageModel::kNoNode);
  EXPECT_EQ(page.ConnectionStringText(), "");
  EXPECT_FALSE(page.TreeExpanded());
  f.form->Start();
  EXPECT_TRUE(page.TreeExpanded());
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
