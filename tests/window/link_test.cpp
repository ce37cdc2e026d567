// The window end to end: a device on a real pseudo-terminal, a real SQLite
// file, Connect and Disconnect from the buttons' actions, found and not-found
// scans, page locking, the test message, Quit while linked, and a failing
// lookup's message box holding the next line.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <thread>

#include "platform/CodePage.h"
#include "support/PgServer.h"
#include "support/SqliteFile.h"
#include "support/TcpRelay.h"
#include "support/WindowUnderTest.h"

using zqx::test::FramesWhileRunning;
using zqx::test::WindowUnderTest;

namespace {

// A program folder whose ConFig.INI links COM7 (the pty) and a SQLite file.
struct Linkable {
  // The default window comes with no ConFig.INI, so one is written here, after the database it
  // names has been filled and before Start runs. Utf8ToNarrow is needed because this source is
  // UTF-8 and the file is kept in the narrow code page.
  Linkable() {
    database = w.dir.File("demo.db");
    zqx::test::SqliteExec(database,
                          "CREATE TABLE items (code TEXT, name TEXT, price TEXT);"
                          "INSERT INTO items VALUES ('4710001000011', '烏龍茶', '25');");
    zqx::test::WriteFileBytes(w.IniPath(),
                              zqx::codepage::Utf8ToNarrow(zqx::test::SqliteLinkIni(database, device.PortPath())));
    QCOMPARE_EQ(w.Start(), zqx::Program::StartUp::Ready);
  }
  // Converted to UTF-8 so that tests can search the log with the literals of this source.
  std::string RunLog() const {
    return zqx::codepage::NarrowToUtf8(zqx::test::ReadFileBytes(w.window->program().files().RunLogName()));
  }
  // Raw bytes, with no code page conversion. The name is asked afresh, so after a Connect that
  // renamed the file this reads the new one.
  std::string DataFile() const {
    return zqx::test::ReadFileBytes(w.window->program().files().DataFileName());
  }
  bool PagesEnabled(std::initializer_list<int> pages) const {
    for (int page : pages) {
      if (!w.window->pages()->widget(page)->isEnabled()) return false;
    }
    return true;
  }
  // Not the opposite of PagesEnabled: with page 0 enabled and page 1 disabled, both return false
  // for {0, 1}.
  bool PagesDisabled(std::initializer_list<int> pages) const {
    for (int page : pages) {
      if (w.window->pages()->widget(page)->isEnabled()) return false;
    }
    return true;
  }

  // Declared before w and so destroyed after it: the window never outlives this terminal.
  zqx::test::Pty device;
  WindowUnderTest w;
  std::string database;
};

}  // namespace

// Each test builds its own window, folder and pseudo-terminal, so no test leans on what another
// one left behind.
class LinkTest : public QObject {
  Q_OBJECT

 private slots:
  void ScansAreAnsweredWhileLinked() {
    Linkable link;
    link.w.window->acConnect->trigger();
    QVERIFY(link.w.dialogs.shown.isEmpty());
    QVERIFY(!link.w.window->acConnect->isEnabled());
    QVERIFY(link.w.window->acDisconnect->isEnabled());
    QVERIFY(link.PagesDisabled({0, 1, 2, 3}));
    QVERIFY(link.PagesEnabled({4, 5}));
    QVERIFY(link.RunLog().find(", COM PORT OPEN\r\n") != std::string::npos);

    link.device.Write("4710001000011\r\n");
    auto frames = FramesWhileRunning(link.device, 1);
    QCOMPARE(frames.size(), 1u);
    // Both parts join a label from SqliteLinkIni with a column of the inserted row: 品名: with name
    // 烏龍茶, then 價格: with price 25, each closed by a carriage return.
    QCOMPARE(frames[0].TextUtf8, std::string("品名:烏龍茶\r價格:25\r"));
    QCOMPARE(frames[0].StatusA, 0x00);
    // Comes from AUTOClose=3 in ConFig.INI.
    QCOMPARE(frames[0].AutoClose, 3);

    link.device.Write("9999\r\n");
    frames = FramesWhileRunning(link.device, 1);
    QCOMPARE(frames.size(), 1u);
    QCOMPARE(frames[0].TextUtf8, std::string("錯誤"));
    QCOMPARE(frames[0].StatusA, 0x04);
    QCOMPARE(frames[0].StatusB, 0x03);
    QCOMPARE(link.DataFile(), std::string("4710001000011\r\n"));  // found lines only

    // The test message goes over the open link.
    link.w.window->pages()->setCurrentIndex(4);
    QTest::keyClicks(link.w.Find<QLineEdit>("Edit7"), "HELLO");
    link.w.Find<QAction>("acSendMessage")->trigger();
    frames = FramesWhileRunning(link.device, 1);
    QCOMPARE(frames.size(), 1u);
    QCOMPARE(frames[0].TextUtf8, std::string("HELLO"));

    link.w.window->acDisconnect->trigger();
    QVERIFY(link.w.window->acConnect->isEnabled());
    QVERIFY(!link.w.window->acDisconnect->isEnabled());
    QVERIFY(link.PagesEnabled({0, 1, 2, 3, 4, 5}));
    link.w.Find<QAction>("acSendMessage")->trigger();  // no port: nothing is sent
    // That nothing arrives can be shown only by letting the wait run out, so it is cut to 300 ms;
    // the default would cost five seconds here.
    QVERIFY(FramesWhileRunning(link.device, 1, std::chrono::milliseconds(300)).empty());
    QVERIFY(link.w.dialogs.shown.isEmpty());
  }

  // A prefix edited on page 寫入 names the data file from the next Connect on.
  void AnEditedPrefixTakesEffectAtTheNextConnect() {
    Linkable link;
    const std::string started = link.w.window->program().files().DataFileName();
    // The prefix comes from WriteFILE=scan in ConFig.INI.
    QVERIFY(std::filesystem::path(started).filename().string().starts_with("scan"));
    link.w.window->pages()->setCurrentIndex(1);
    auto* prefix = link.w.Find<QLineEdit>("Edit8");
    prefix->selectAll();
    QTest::keyClicks(prefix, "lot");
    // Typing alone must leave the name as it was; the Connect below applies the prefix.
    QCOMPARE(link.w.window->program().files().DataFileName(), started);

    link.w.window->acConnect->trigger();
    QVERIFY(link.w.dialogs.shown.isEmpty());
    const std::filesystem::path named = link.w.window->program().files().DataFileName();
    QCOMPARE(named.parent_path(), std::filesystem::path(started).parent_path());
    // Cuts "lot" (3 characters) from the new name and "scan" (4) from the old one; what follows
    // the prefix must be the same in both.
    QCOMPARE(named.filename().string().substr(3), std::filesystem::path(started).filename().string().substr(4));
    QVERIFY(named.filename().string().starts_with("lot"));
    link.device.Write("4710001000011\r\n");
    QCOMPARE(FramesWhileRunning(link.device, 1).size(), 1u);
    QCOMPARE(link.DataFile(), std::string("4710001000011\r\n"));
    link.w.window->acDisconnect->trigger();
  }

  void APortThatDoesNotOpenIsReported() {
    Linkable link;
    // The window has already started with a port that opens, so the failure below shows that
    // Connect takes the port mapping from the file as it is now.
    zqx::test::WriteFileBytes(link.w.IniPath(), zqx::codepage::Utf8ToNarrow(zqx::test::SqliteLinkIni(
                                                    link.database, link.w.dir.File("no-such-tty"))));
    link.w.window->acConnect->trigger();
    QCOMPARE(link.w.dialogs.shown, QStringList({"message: 連接埠開啟失敗"}));
    QVERIFY(link.w.window->acConnect->isEnabled());
    QVERIFY(link.PagesEnabled({0, 1, 2, 3}));
    const std::string log = link.RunLog();
    QVERIFY(log.find("COM PORT OPEN\r\n") < log.find("COM PORT ERROR\r\n"));
  }

  void QuitWhileLinkedSavesAndEndsTheLink() {
    Linkable link;
    link.w.window->acConnect->trigger();
    // Checked first, so that the unlinked state further down is known to come from Quit.
    QVERIFY(link.w.window->program().deviceLink().IsLinked());
    link.w.window->acQuit->trigger();
    QVERIFY(link.w.window->Ending());
    QVERIFY(!link.w.window->program().deviceLink().IsLinked());
    QVERIFY(!link.w.window->program().link().Port);
    QVERIFY(link.w.Ini().find("AUTOClose=3\r\n") != std::string::npos);
  }

  // An unplugged reader is said under the pages without a box, logged, and
  // answered again once it is back under its name.
  void AnUnpluggedReaderIsSaidWithoutABox() {
    zqx::test::TempDir links;
    // ConFig.INI names this link and not a terminal, so a second pseudo-terminal with another path
    // can come back under the same name.
    const std::filesystem::path byId = links.Path() / "usb-reader-if00-port0";
    auto first = std::make_unique<zqx::test::Pty>();
    zqx::test::PointLinkAt(byId, first->PortPath());
    Linkable link;
    // Maps COM7 to the link in place of the Linkable's own terminal, which this test leaves idle.
    zqx::test::WriteFileBytes(link.w.IniPath(), zqx::codepage::Utf8ToNarrow(
                                                    zqx::test::SqliteLinkIni(link.database, byId.string())));
    link.w.window->acConnect->trigger();
    QVERIFY(link.w.window->program().deviceLink().IsLinked());
    auto* status = link.w.Find<QLabel>("StatusLabel");

    // Closing the master hangs up the open port, and removing the link keeps the retries from
    // finding the name until it points at the second terminal.
    first->CloseMaster();
    std::filesystem::remove(byId);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("連接埠 COM7 中斷，每秒重試開啟"), 5000);
    zqx::test::Pty second;
    zqx::test::PointLinkAt(byId, second.PortPath());
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("連接埠 COM7 已重新開啟"), 5000);
    second.Write("4710001000011\r\n");
    QCOMPARE(FramesWhileRunning(second, 1).size(), 1u);
    QVERIFY(link.w.dialogs.shown.isEmpty());
    const std::string log = link.RunLog();
    QVERIFY(log.find("COM PORT ERROR") != std::string::npos);
    // The search starts at the error because the Connect above has already logged an earlier COM
    // PORT OPEN.
    QVERIFY(log.find("COM PORT OPEN", log.find("COM PORT ERROR")) != std::string::npos);
  }

  // The end of the session while a lookup waits on a silent server: the
  // lookup is interrupted from another thread (as the signal watcher does),
  // the window ends at once and no box is shown.
  void TheEndOfTheSessionInterruptsAWaitingLookup() {
    const zqx::test::PgAddress server = zqx::test::TestServerAddress();
    if (server.port.empty()) QSKIP("ZQX_PG_PORT is not set: no PostgreSQL test server");
    zqx::test::PgDatabase db(server);
    db.Exec("CREATE TABLE items (code text, name text, price text);");
    // The program connects to the relay, not to the server, so the answers can be stopped while
    // the server itself keeps running.
    zqx::test::TcpRelay relay(server.host, server.port);
    zqx::test::Pty device;
    WindowUnderTest w;
    const std::string odbc = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() +
                             ";Database=" + db.Name() + ";Uid=" + server.user;
    std::string ini = zqx::test::SqliteLinkIni("unused", device.PortPath());
    // Replaces the text from "connect=" up to its line end, here "connect=Provider=SQLite;Data
    // Source=unused", and keeps the "\r\n". The table, the fields and the COM7 mapping stay as
    // SqliteLinkIni wrote them.
    ini.replace(ini.find("connect="), ini.find("\r\n", ini.find("connect=")) - ini.find("connect="),
                "connect=" + odbc);
    zqx::test::WriteFileBytes(w.IniPath(), zqx::codepage::Utf8ToNarrow(ini));
    w.Start();
    w.window->acConnect->trigger();
    QVERIFY(w.window->program().deviceLink().IsLinked());

    relay.Silence();
    std::thread signalWatcher([&w] {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the lookup waits by then
      // The window's thread is stuck in the lookup and cannot run queued calls, so the interrupt
      // comes directly from this thread, and first.
      w.window->program().connection().Interrupt();
      // Queued, because widgets may be touched only from the window's own thread; it runs once the
      // interrupted lookup has given that thread back to its event loop.
      QMetaObject::invokeMethod(w.window.get(), [&w] { w.window->EndSession(); }, Qt::QueuedConnection);
    });
    const auto start = std::chrono::steady_clock::now();
    device.Write("P1\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(w.window->Ending(), 10000);
    signalWatcher.join();
    // The bound that matters: the wait above would accept up to ten seconds, but about 800 ms of
    // this time is the watcher's own sleep.
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
    QVERIFY(w.dialogs.shown.isEmpty());
    QVERIFY(!w.window->program().deviceLink().IsLinked());
  }

  // A line is handled only after the previous line's box was closed; a
  // Disconnect while a line's box is open ends the link without waiting.
  void ALinesMessageBoxHoldsTheNextLine() {
    Linkable link;
    // The SQLite file has no such table, so the lookup of either line fails and opens a box.
    link.w.window->program().settings().CompareTable = "nosuch";
    link.w.window->acConnect->trigger();
    // Set after the Connect: a box held during trigger() would block this function before the
    // watcher that closes boxes is running.
    link.w.dialogs.holdMessages = true;

    int step = 0;
    // No real count is -1, so the comparison below fails if the first box was never seen.
    int shownWhileFirstBoxOpen = -1;
    QTimer watcher;
    // Fires inside the nested event loop of a held box, which is how the test can act while the
    // box is open. Step 0 waits for the first box, step 1 for the second, and step 2 means both
    // were seen. The check for two recorded boxes keeps step 1 from taking the first box for the
    // second.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto& dialogs = link.w.dialogs;
      if (step == 0 && dialogs.OpenBoxes() == 1) {
        // The reader has had several polls to hand over the second line.
        QTest::qWait(500);
        shownWhileFirstBoxOpen = static_cast<int>(dialogs.shown.size());
        step = 1;
        dialogs.CloseHeldBox();
      } else if (step == 1 && dialogs.OpenBoxes() == 1 && dialogs.shown.size() == 2) {
        link.w.window->acDisconnect->trigger();
        step = 2;
        dialogs.CloseHeldBox();
      }
    });
    watcher.start(20);
    // Both lines go out in one write, so B2 is already waiting when the box for A1 opens.
    link.device.Write("A1\r\nB2\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(step, 2, 10000);
    QCOMPARE(shownWhileFirstBoxOpen, 1);
    QVERIFY(link.w.dialogs.shown[0].startsWith("message: "));
    QVERIFY(!link.w.window->program().deviceLink().IsLinked());
    QVERIFY(link.w.window->acConnect->isEnabled());
    // Hold drops a box from the count once its event loop has returned, so zero shows that neither
    // is still running.
    QTRY_COMPARE(link.w.dialogs.OpenBoxes(), 0);
  }
};

QTEST_MAIN(LinkTest)
#include "link_test.moc"
