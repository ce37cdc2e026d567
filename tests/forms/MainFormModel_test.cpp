// The rules of the main form, without a window: the start-up page, what
// Connect enables, the show handlers, Quit and the end of the session, and
// the automatic Connect at start.

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Timestamp.h"
#include "support/FormUnderTest.h"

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

// The close box hides the window to the tray, or minimises it when there is
// no tray to come back from; once the program is ending it closes.
TEST(MainFormModel, CloseHidesToTheTrayOrMinimises) {
  FormUnderTest f({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
  f.form->Start();
  EXPECT_EQ(f.form->Closed(true), MainFormModel::CloseOutcome::Hide);
  EXPECT_EQ(f.form->Closed(false), MainFormModel::CloseOutcome::Minimise);
  f.form->EndSession();
  EXPECT_EQ(f.form->Closed(true), MainFormModel::CloseOutcome::Close);
  EXPECT_EQ(f.form->Closed(false), MainFormModel::CloseOutcome::Close);
}

// "還原" on a hidden window runs the current page's show handler (page "比對"
// lists its tables, page "資料庫" takes the focus); on a window already shown
// it runs nothing.
TEST(MainFormModel, RestoreRunsTheShowHandlerOnlyWhenHidden) {
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=Provider=Nope.1\r\n"});
  f.form->Start();
  f.form->ShowPage(Page::Compare);
  ASSERT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_FALSE(f.form->Restored(false));
  EXPECT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_FALSE(f.form->Restored(true));
  EXPECT_EQ(f.boxes.shown.size(), 2u) << "the tables were listed again";
  f.form->ShowPage(Page::Database);
  EXPECT_FALSE(f.form->Restored(false));
  EXPECT_TRUE(f.form->Restored(true));
}

// One window per user session, and one per program folder.
TEST(MainFormModel, OneWindowPerSessionAndPerFolder) {
  const std::vector<std::string> here = WindowInstanceLocks("/srv/a/");
  const std::vector<std::string> there = WindowInstanceLocks("/srv/b/");
  ASSERT_EQ(here.size(), 2u);
  ASSERT_EQ(there.size(), 2u);
  EXPECT_EQ(here[0], there[0]);
  EXPECT_NE(here[1], there[1]);
  EXPECT_EQ(WindowInstanceLocks("/srv/a/"), here);
}

}  // namespace
}  // namespace zqx
