// The window end to end: a device on a real pseudo-terminal, a real SQLite
// file, Connect and Disconnect from the buttons' actions, found and not-found
// scans and the line under the pages that shows them, a failed lookup,
// page locking, the test message, Quit while linked, a wrong table refused
// at Connect, and a failing lookup's box that holds no line behind it.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "forms/ScanStatus.h"
#include "platform/CodePage.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/SqliteFile.h"
#include "support/TcpRelay.h"
#include "support/WindowUnderTest.h"

using zqx::test::FramesWhileRunning;
using zqx::test::WindowUnderTest;

namespace {

// A program folder whose ConFig.INI links COM7 (the pty, or devicePath) and
// a SQLite file; comKeys are more keys of section [COM].
struct Linkable {
  explicit Linkable(const std::string& comKeys = "", std::string devicePath = "") {
    database = w.dir.File("demo.db");
    zqx::test::SqliteExec(database,
                          "CREATE TABLE items (code TEXT, name TEXT, price TEXT);"
                          "INSERT INTO items VALUES ('4710001000011', '烏龍茶', '25');");
    if (devicePath.empty()) devicePath = device.PortPath();
    std::string ini = zqx::test::SqliteLinkIni(database, devicePath);
    ini.insert(ini.find("COM=COM7\r\n") + 10, comKeys);
    zqx::test::WriteFileBytes(w.IniPath(), zqx::codepage::Utf8ToNarrow(ini));
    QCOMPARE_EQ(w.Start(), zqx::Bridge::StartUp::Ready);
  }
  std::string RunLog() const {
    return zqx::codepage::NarrowToUtf8(zqx::test::ReadFileBytes(w.window->bridge().files().RunLogName()));
  }
  std::string DataFile() const {
    return zqx::test::ReadFileBytes(w.window->bridge().files().DataFileName());
  }
  bool PagesEnabled(std::initializer_list<int> pages) const {
    for (int page : pages) {
      if (!w.window->pages()->widget(page)->isEnabled()) return false;
    }
    return true;
  }
  bool PagesDisabled(std::initializer_list<int> pages) const {
    for (int page : pages) {
      if (w.window->pages()->widget(page)->isEnabled()) return false;
    }
    return true;
  }

  zqx::test::Pty device;
  WindowUnderTest w;
  std::string database;
};

// The status line's text fits inside it (wrapped when it wraps), and the
// line stays clear of "結束".
bool StatusFits(const WindowUnderTest& w) {
  const auto* label = w.Find<QLabel>("StatusLabel");
  const QFontMetrics metrics(label->font());
  const QRect room = label->contentsRect();
  const QRect needed = label->wordWrap()
                           ? metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, label->text())
                           : metrics.boundingRect(label->text());
  return needed.width() <= room.width() && needed.height() <= room.height() &&
         label->geometry().right() < w.Find<QPushButton>("Button7")->geometry().left();
}

}  // namespace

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
    QCOMPARE(frames[0].TextUtf8, std::string("品名:烏龍茶\r價格:25\r"));
    QCOMPARE(frames[0].StatusA, 0x00);
    QCOMPARE(frames[0].AutoClose, 3);
    auto* status = link.w.Find<QLabel>("StatusLabel");
    QVERIFY2(status->text().contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d 已找到，今日 1 筆\n4710001000011$")),
             qPrintable(status->text()));
    QVERIFY(StatusFits(link.w));

    link.device.Write("9999\r\n");
    frames = FramesWhileRunning(link.device, 1);
    QCOMPARE(frames.size(), 1u);
    QCOMPARE(frames[0].TextUtf8, std::string("錯誤"));
    QCOMPARE(frames[0].StatusA, 0x04);
    QCOMPARE(frames[0].StatusB, 0x03);
    QCOMPARE(link.DataFile(), std::string("4710001000011\r\n"));  // found lines only
    QVERIFY2(status->text().endsWith(" 查無資料，今日 2 筆\n9999"), qPrintable(status->text()));
    // A value too long for the line is cut; the tooltip holds all of it.
    const std::string longValue(80, '7');
    link.device.Write(longValue + "\r\n");
    QCOMPARE(FramesWhileRunning(link.device, 1).size(), 1u);
    QVERIFY2(status->text().endsWith("…"), qPrintable(status->text()));
    QVERIFY(status->toolTip().endsWith(QString::fromStdString(" 查無資料，今日 3 筆\n" + longValue)));
    QVERIFY(StatusFits(link.w));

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
    QCOMPARE(status->text(), QString());
    link.w.Find<QAction>("acSendMessage")->trigger();  // no port: nothing is sent
    QVERIFY(FramesWhileRunning(link.device, 1, std::chrono::milliseconds(300)).empty());
    QVERIFY(link.w.dialogs.shown.isEmpty());
  }

  // A table dropped while linked: the device is answered with the failure
  // text, the run log says so, the box shows the error, the line says 查詢失敗
  // and that the data source is away.
  void AFailedLookupIsAnsweredLoggedAndShown() {
    Linkable link;
    link.w.window->acConnect->trigger();
    link.device.Write("4710001000011\r\n");
    QCOMPARE(FramesWhileRunning(link.device, 1).size(), 1u);

    zqx::test::SqliteExec(link.database, "DROP TABLE items;");
    link.device.Write("4710001000011\r\n");
    const auto frames = FramesWhileRunning(link.device, 1);
    QCOMPARE(frames.size(), 1u);
    QCOMPARE(frames[0].TextUtf8, std::string("查詢失敗"));
    QCOMPARE(frames[0].StatusA, 0x04);
    QCOMPARE(frames[0].StatusB, 0x03);
    QTRY_COMPARE(link.w.dialogs.shown, QStringList({"message: no such table: items"}));
    QVERIFY(link.RunLog().find(", Lookup Failed = 4710001000011 (no such table: items)\r\n") != std::string::npos);
    QVERIFY(link.DataFile() == "4710001000011\r\n");  // the found scan only
    const QString status = link.w.Find<QLabel>("StatusLabel")->text();
    // The source that failed is away until its watch reaches it again.
    QVERIFY2(status.endsWith(" 查詢失敗，今日 2 筆\n資料庫離線　4710001000011"), qPrintable(status));
  }

  // A prefix edited on page 寫入 names the data file from the next Connect on.
  void AnEditedPrefixTakesEffectAtTheNextConnect() {
    Linkable link;
    const std::string started = link.w.window->bridge().files().DataFileName();
    QVERIFY(std::filesystem::path(started).filename().string().starts_with("scan"));
    link.w.window->pages()->setCurrentIndex(1);
    auto* prefix = link.w.Find<QLineEdit>("Edit8");
    prefix->selectAll();
    QTest::keyClicks(prefix, "lot");
    QCOMPARE(link.w.window->bridge().files().DataFileName(), started);

    link.w.window->acConnect->trigger();
    QVERIFY(link.w.dialogs.shown.isEmpty());
    const std::filesystem::path named = link.w.window->bridge().files().DataFileName();
    QCOMPARE(named.parent_path(), std::filesystem::path(started).parent_path());
    QCOMPARE(named.filename().string().substr(3), std::filesystem::path(started).filename().string().substr(4));
    QVERIFY(named.filename().string().starts_with("lot"));
    link.device.Write("4710001000011\r\n");
    QCOMPARE(FramesWhileRunning(link.device, 1).size(), 1u);
    QCOMPARE(link.DataFile(), std::string("4710001000011\r\n"));
    link.w.window->acDisconnect->trigger();
  }

  void APortThatDoesNotOpenIsReported() {
    Linkable link;
    zqx::test::WriteFileBytes(link.w.IniPath(), zqx::codepage::Utf8ToNarrow(zqx::test::SqliteLinkIni(
                                                    link.database, link.w.dir.File("no-such-tty"))));
    link.w.window->acConnect->trigger();
    QCOMPARE(link.w.dialogs.shown, QStringList({"message: 連接埠開啟失敗"}));
    QVERIFY(link.w.window->acConnect->isEnabled());
    QVERIFY(link.PagesEnabled({0, 1, 2, 3}));
    // The line under the pages says why, the reason first; all of it in its tip.
    auto* status = link.w.Find<QLabel>("StatusLabel");
    const QString why = "連接埠開啟失敗：找不到 COM7。請確認讀取器已接上，或到「連接」頁改選連接埠。";
    QCOMPARE(status->toolTip(), why + "\n" + QString::fromStdString(zqx::Compose(zqx::MessageId::NotLinked).chinese));
    QVERIFY2(status->text().startsWith("連接埠開啟失敗：找不到 COM7"), qPrintable(status->text()));
    QVERIFY(StatusFits(link.w));
    const std::string log = link.RunLog();
    const std::string error = "COM PORT ERROR: no such device (COM7, " + link.w.dir.File("no-such-tty") + ")\r\n";
    QVERIFY2(log.find("COM PORT OPEN\r\n") < log.find(error), log.c_str());
  }

  // With 啟動時自動連線 on, the start links once the window's loop runs and
  // scans are answered without a click.
  void AutoConnectLinksOnceTheWindowRuns() {
    Linkable link("autoConnect=1\r\n");
    QVERIFY(link.w.Find<QCheckBox>("AutoConnectCheck")->isChecked());
    QVERIFY(!link.w.window->bridge().deviceLink().IsLinked());  // not inside the start-up
    QTRY_VERIFY(link.w.window->bridge().deviceLink().IsLinked());
    QVERIFY(link.w.dialogs.shown.isEmpty());
    QVERIFY(!link.w.window->acConnect->isEnabled());
    link.device.Write("4710001000011\r\n");
    QCOMPARE(FramesWhileRunning(link.device, 1).size(), 1u);
    link.w.window->acDisconnect->trigger();
  }

  // A start-up 連線 that fails is said as a clicked one is; the line under
  // the pages keeps saying the reader is not linked. The box is cleared and
  // written at once.
  void AFailedAutoConnectIsSaidAndStaysOnTheStatusLine() {
    Linkable link("autoConnect=1\r\n", "/nonexistent/tty-for-test");
    QTRY_COMPARE(link.w.dialogs.shown, QStringList({"message: 連接埠開啟失敗"}));
    QVERIFY(link.w.window->acConnect->isEnabled());
    QVERIFY(link.PagesEnabled({0, 1, 2, 3}));
    auto* status = link.w.Find<QLabel>("StatusLabel");
    const QString notLinked = "連接埠開啟失敗：找不到 COM7。請確認讀取器已接上，或到「連接」頁改選連接埠。\n" +
                              QString::fromStdString(zqx::Compose(zqx::MessageId::NotLinked).chinese);
    QCOMPARE(status->toolTip(), notLinked);
    QVERIFY(StatusFits(link.w));
    auto* check = link.w.Find<QCheckBox>("AutoConnectCheck");
    QCOMPARE(check->text(), QString("啟動時自動連線"));
    check->click();
    QVERIFY(link.w.Ini().find("autoConnect=0\r\n") != std::string::npos);
    QCOMPARE(status->toolTip(), notLinked);
  }

  void QuitWhileLinkedSavesAndEndsTheLink() {
    Linkable link;
    link.w.window->acConnect->trigger();
    QVERIFY(link.w.window->bridge().deviceLink().IsLinked());
    link.w.window->acQuit->trigger();
    QVERIFY(link.w.window->Ending());
    QVERIFY(!link.w.window->bridge().deviceLink().IsLinked());
    QVERIFY(!link.w.window->bridge().link().Port);
    QVERIFY(link.w.Ini().find("AUTOClose=3\r\n") != std::string::npos);
  }

  // An unplugged reader is said under the pages without a box, logged, and
  // answered again once it is back under its name; the line fits between
  // the buttons whatever the port's number.
  void AnUnpluggedReaderIsSaidWithoutABox() {
    for (const std::string port : {"COM7", "COM100"}) {
      zqx::test::TempDir links;
      const std::filesystem::path byId = links.Path() / "usb-reader-if00-port0";
      auto first = std::make_unique<zqx::test::Pty>();
      zqx::test::PointLinkAt(byId, first->PortPath());
      Linkable link;
      std::string ini = zqx::test::SqliteLinkIni(link.database, byId.string());
      ini.replace(ini.find("\nCOM7="), 6, "\n" + port + "=");
      zqx::test::WriteFileBytes(link.w.IniPath(), zqx::codepage::Utf8ToNarrow(ini));
      link.w.window->bridge().SetPortNameByUser(port);
      link.w.window->acConnect->trigger();
      QVERIFY(link.w.window->bridge().deviceLink().IsLinked());
      auto* status = link.w.Find<QLabel>("StatusLabel");

      first->CloseMaster();
      std::filesystem::remove(byId);
      const QString lost = QString::fromStdString("連接埠 " + port + " 中斷，正在重試開啟");
      QTRY_COMPARE_WITH_TIMEOUT(status->text(), lost, 5000);
      QVERIFY2(StatusFits(link.w), port.c_str());
      zqx::test::Pty second;
      zqx::test::PointLinkAt(byId, second.PortPath());
      QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString::fromStdString("連接埠 " + port + " 已重新開啟"), 5000);
      QVERIFY(StatusFits(link.w));
      second.Write("4710001000011\r\n");
      QCOMPARE(FramesWhileRunning(second, 1).size(), 1u);
      QVERIFY2(status->text().contains("已找到"), qPrintable(status->text()));  // the next scan takes the line
      QVERIFY(link.w.dialogs.shown.isEmpty());
      const std::string log = link.RunLog();
      QVERIFY(log.find("COM PORT ERROR") != std::string::npos);
      QVERIFY(log.find("COM PORT OPEN", log.find("COM PORT ERROR")) != std::string::npos);
    }
  }

  // The end of the session while a lookup waits on a silent server: the
  // lookup is interrupted from another thread (as the signal watcher does),
  // the window ends at once and no box is shown.
  void TheEndOfTheSessionInterruptsAWaitingLookup() {
    const zqx::test::PgAddress server = zqx::test::TestServerAddress();
    if (server.port.empty()) ZQX_QT_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server");
    zqx::test::PgDatabase db(server);
    db.Exec("CREATE TABLE items (code text, name text, price text);");
    zqx::test::TcpRelay relay(server.host, server.port);
    zqx::test::Pty device;
    WindowUnderTest w;
    const std::string odbc = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() +
                             ";Database=" + db.Name() + ";Uid=" + server.user;
    std::string ini = zqx::test::SqliteLinkIni("unused", device.PortPath());
    ini.replace(ini.find("connect="), ini.find("\r\n", ini.find("connect=")) - ini.find("connect="),
                "connect=" + odbc);
    zqx::test::WriteFileBytes(w.IniPath(), zqx::codepage::Utf8ToNarrow(ini));
    w.Start();
    w.window->acConnect->trigger();
    QVERIFY(w.window->bridge().deviceLink().IsLinked());

    relay.Silence();
    std::thread signalWatcher([&w] {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the lookup waits by then
      w.window->bridge().connection().Interrupt();
      QMetaObject::invokeMethod(w.window.get(), [&w] { w.window->EndSession(); }, Qt::QueuedConnection);
    });
    const auto start = std::chrono::steady_clock::now();
    device.Write("P1\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(w.window->Ending(), 10000);
    signalWatcher.join();
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
    QVERIFY(w.dialogs.shown.isEmpty());
    QVERIFY(!w.window->bridge().deviceLink().IsLinked());
  }

  // A stop while Test, Define or the table and field lists wait on a server
  // that does not answer: the wait ends and no box says so.
  void AStopDuringAWaitOnTheDataSourceShowsNoBox() {
    const zqx::test::PgAddress server = zqx::test::TestServerAddress();
    if (server.port.empty()) QSKIP("ZQX_PG_PORT is not set: no PostgreSQL test server");
    zqx::test::PgDatabase db(server);
    db.Exec("CREATE TABLE items (code text, name text, price text);");
    zqx::test::TcpRelay relay(server.host, server.port);
    const std::string odbc = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() +
                             ";Database=" + db.Name() + ";Uid=" + server.user;
    struct Case {
      const char* what;
      int page;  // shown before the server goes silent
      std::function<void(WindowUnderTest&)> act;
    } cases[] = {
        {"連線測試", 0, [](WindowUnderTest& w) { w.Find<QAction>("acConnTest")->trigger(); }},
        {"定義", 0,
         [&odbc](WindowUnderTest& w) {
           w.dialogs.editAnswer = QString::fromStdString(odbc + ";ApplicationName=defined");
           w.Find<QAction>("acADOConnect")->trigger();
         }},
        {"page 比對 shown", 0, [](WindowUnderTest& w) { w.window->pages()->setCurrentIndex(2); }},
        {"a table chosen", 2,
         [](WindowUnderTest& w) { QTest::keyClicks(w.Find<QComboBox>("ComboBox4")->lineEdit(), "i"); }},
    };
    for (const Case& c : cases) {
      relay.SilenceNewConnections(false);
      WindowUnderTest w({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=" + odbc + "\r\n"});
      w.Start();
      w.window->pages()->setCurrentIndex(c.page);
      relay.Silence();
      relay.SilenceNewConnections(true);
      // The signal watcher interrupts once; here the stop is repeated until
      // the action returns, so that it cannot come before the wait began.
      std::atomic<bool> returned{false};
      std::thread stopper([&w, &returned] {
        while (!returned) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          w.window->bridge().connection().Interrupt();
        }
      });
      c.act(w);
      returned = true;
      stopper.join();
      QVERIFY2(w.dialogs.shown.isEmpty(), qPrintable(QString(c.what) + ": " + w.dialogs.shown.join(" | ")));
    }
  }

  // A device path typed into the port box connects: it is given a port
  // name, mapped under [Ports], when Connect is clicked.
  void ADevicePathTypedIntoThePortBoxConnects() {
    Linkable link;
    zqx::test::WriteFileBytes(link.w.IniPath(), zqx::codepage::Utf8ToNarrow(zqx::test::SqliteLinkIni(
                                                    link.database, link.w.dir.File("no-such-tty"))));
    auto* box = link.w.Find<QComboBox>("ComboBox3");
    link.w.window->pages()->setCurrentIndex(3);
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QString::fromStdString(link.device.PortPath()));
    QVERIFY(link.w.Ini().find("COM=COM7\r\n") != std::string::npos);  // nothing written while typed
    link.w.window->acConnect->trigger();
    QVERIFY2(link.w.dialogs.shown.isEmpty(), qPrintable(link.w.dialogs.shown.join(" | ")));
    QVERIFY(link.w.window->bridge().deviceLink().IsLinked());
    QCOMPARE(box->currentText(), QString("COM300"));
    const std::string ini = link.w.Ini();
    QVERIFY(ini.find("COM=COM300\r\n") != std::string::npos);
    QVERIFY(ini.find("COM300=" + link.device.PortPath() + "\r\n") != std::string::npos);
  }

  // A failed line's box holds no line behind it: while it is open the next
  // lines are answered and logged, no second box opens, and the line under
  // the pages counts them. A Disconnect while the box is open ends the link
  // without waiting for it.
  void AFailedLinesBoxHoldsNoLineBehindIt() {
    Linkable link;
    link.w.window->acConnect->trigger();
    QVERIFY(link.w.window->bridge().deviceLink().IsLinked());
    zqx::test::SqliteExec(link.database, "DROP TABLE items;");
    link.w.dialogs.holdMessages = true;

    bool done = false;
    std::size_t firstAnswers = 0;
    std::size_t answersWhileOpen = 0;
    qsizetype boxesWhileOpen = -1;
    QString statusWhileOpen;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto& dialogs = link.w.dialogs;
      if (done || dialogs.OpenBoxes() != 1) return;
      done = true;
      firstAnswers = FramesWhileRunning(link.device, 1).size();
      link.device.Write("B2\r\nC3\r\n");
      answersWhileOpen = FramesWhileRunning(link.device, 2, std::chrono::seconds(20)).size();
      boxesWhileOpen = dialogs.shown.size();
      statusWhileOpen = link.w.Find<QLabel>("StatusLabel")->text();
      link.w.window->acDisconnect->trigger();
      dialogs.CloseHeldBox();
    });
    watcher.start(20);
    link.device.Write("A1\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QTRY_COMPARE(link.w.dialogs.OpenBoxes(), 0);
    QCOMPARE(firstAnswers, 1u);
    QCOMPARE(answersWhileOpen, 2u);
    QCOMPARE(boxesWhileOpen, 1);
    QCOMPARE(link.w.dialogs.shown[0], QString("message: no such table: items"));
    QVERIFY2(statusWhileOpen.contains("另有 2 筆查詢失敗"), qPrintable(statusWhileOpen));
    const std::string log = link.RunLog();
    // The first failure finds the source away; the lines after it do not wait for it.
    QVERIFY(log.find("Lookup Failed = A1 (no such table: items)") != std::string::npos);
    for (const char* value : {"B2", "C3"}) {
      QVERIFY2(log.find(std::string("Lookup Failed = ") + value + " (source away: no such table: items)") !=
                   std::string::npos,
               value);
    }
    QVERIFY(!link.w.window->bridge().deviceLink().IsLinked());
    QVERIFY(link.w.window->acConnect->isEnabled());
  }

  // A table the source lacks is refused at 連線, named, before the port opens.
  void AWrongTableIsRefusedAtConnect() {
    Linkable link;
    link.w.window->bridge().settings().CompareTable = "FPdev";
    link.w.window->acConnect->trigger();
    QCOMPARE(link.w.dialogs.shown,
             QStringList({"message: 比對設定與資料來源不符：資料表「FPdev」不存在。請到「比對」頁修正。"}));
    QVERIFY(!link.w.window->bridge().deviceLink().IsLinked());
    QVERIFY(link.w.window->acConnect->isEnabled());
    QVERIFY(link.PagesEnabled({0, 1, 2, 3}));
    QVERIFY(!std::filesystem::exists(link.w.window->bridge().files().RunLogName()));
  }
};

QTEST_MAIN(LinkTest)
#include "MainWindowLinked_test.moc"
