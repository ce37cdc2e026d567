// The main window: start-up from a prepared ConFig.INI and from none, a
// failing start-up step, the page and button layout, quitting, hiding and
// restoring, the end of the session, and the single-instance rule with the
// refused copy bringing the running one forward.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <thread>

#include "support/SqliteFile.h"
#include "support/WindowUnderTest.h"
#include "window/RunningCopy.h"

using zqx::Bridge;
using zqx::test::WindowUnderTest;

namespace {

// Types text as the user would: keys for plain characters, an input
// method's commit for the others (full-width "ＣＯＭ３").
void TypeText(QLineEdit* edit, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClicks(edit, QString(c));
    } else {
      QInputMethodEvent event;
      event.setCommitString(QString(c));
      QApplication::sendEvent(edit, &event);
    }
  }
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void StartsFromAPreparedFileAndWritesNothing() {
    const std::string ini =
        "[database]\r\ndbType=3\r\ndbfileName=/data/庫存 表.xls\r\ncomp=1\r\ncmptable=商品$\r\n"
        "LineSpace=5\r\ninput=1\r\n[Message]\r\nAUTO=0\r\nAUTOClose=50\r\n[COM]\r\nCOM=COM12\r\n";
    WindowUnderTest w({.iniUtf8 = ini, .ports = {1, 7}});
    QCOMPARE(w.Start(), Bridge::StartUp::Ready);
    QCOMPARE(w.Ini(), ini);  // start-up reads only
    QCOMPARE(w.Files(), std::vector<std::string>{"ConFig.INI"});

    QCOMPARE(w.window->windowTitle(), QString("ZQXR415KP-LM V12.3.19"));
    QCOMPARE(w.window->size(), QSize(550, 373));
    QCOMPARE(w.window->font().pixelSize(), 13);
    QCOMPARE(w.window->pages()->currentIndex(), 3);
    QStringList captions;
    for (int i = 0; i < w.window->pages()->count(); ++i) captions << w.window->pages()->tabText(i);
    QCOMPARE(captions, QStringList({"資料庫", "寫入", "比對", "連接", "訊息", "關於"}));
    QCOMPARE(w.window->pages()->geometry(), QRect(8, 8, 521, 305));
    const std::pair<const char*, QRect> buttons[] = {{"Button1", {8, 329, 75, 25}},
                                                     {"Button2", {89, 329, 75, 25}},
                                                     {"Button7", {374, 329, 75, 25}}};
    for (const auto& [name, geometry] : buttons) QCOMPARE(w.Find<QPushButton>(name)->geometry(), geometry);
    QVERIFY(w.window->acConnect->isEnabled());
    QVERIFY(!w.window->acDisconnect->isEnabled());

    QCOMPARE(w.Find<QTreeWidget>("TreeView1")->currentItem()->text(0), QString("EXCEL"));
    QCOMPARE(w.Find<QStackedWidget>("PageControl2")->currentIndex(), 1);  // the file panel
    QCOMPARE(w.Find<QLineEdit>("Edit6")->text(), QString("/data/庫存 表.xls"));
    QVERIFY(w.Find<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(w.Find<QCheckBox>("CheckBox6")->isChecked());
    QVERIFY(!w.Find<QCheckBox>("CheckBox5")->isChecked());
    QCOMPARE(w.Find<QComboBox>("ComboBox4")->currentText(), QString("商品$"));
    QCOMPARE(w.Find<QComboBox>("ComboBox10")->currentIndex(), -1);  // LineSpace 5 selects nothing
    QCOMPARE(w.Find<QLineEdit>("Edit5")->text(), QString("10"));     // 50 brought to 10
    auto* ports = w.Find<QComboBox>("ComboBox3");
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->itemText(0), QString("COM1"));
    QCOMPARE(ports->itemText(1), QString("COM7"));
    QCOMPARE(ports->currentText(), QString("COM12"));  // saved, though not present
  }

  void StartsWithoutAFileOnTheDefaults() {
    WindowUnderTest w;
    QCOMPARE(w.Start(), Bridge::StartUp::Ready);
    QVERIFY(w.Files().empty());  // no ConFig.INI, no run log or data file yet
    QCOMPARE(w.Find<QTreeWidget>("TreeView1")->currentItem()->text(0), QString("MSACCESS"));
    QVERIFY(w.Find<QTreeWidget>("TreeView1")->topLevelItem(0)->isExpanded());
    QCOMPARE(w.Find<QComboBox>("ComboBox3")->currentText(), QString("COM1"));
    QCOMPARE(w.Find<QLineEdit>("Edit5")->text(), QString("2"));
    QVERIFY(w.Find<QCheckBox>("CheckBox5")->isChecked());
    QCOMPARE(w.Find<QComboBox>("ComboBox10")->currentText(), QString("1行"));
    QVERIFY(w.dialogs.shown.isEmpty());
  }

  // A failing port enumeration ends the start-up: the top-level error box,
  // an empty port box, and page "比對", whose show handler lists the tables.
  void AFailedStepOpensOnTheComparePage() {
    WindowUnderTest::Options options;
    options.portListFails = true;
    WindowUnderTest w(std::move(options));
    const std::string database = w.dir.File("demo.db");
    zqx::test::SqliteExec(database, "CREATE TABLE items (code TEXT); CREATE TABLE other (x TEXT);");
    zqx::test::WriteFileBytes(w.IniPath(), "[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" +
                                               database + "\r\n[COM]\r\nCOM=COM3\r\n");
    QCOMPARE(w.Start(), Bridge::StartUp::EndedEarly);
    QCOMPARE(w.dialogs.shown, QStringList({"error: The serial transport is not available."}));
    QCOMPARE(w.dialogs.titles, QStringList({"Zqxweb"}));
    QCOMPARE(w.window->pages()->currentIndex(), 2);
    auto* ports = w.Find<QComboBox>("ComboBox3");
    QCOMPARE(ports->count(), 0);
    QCOMPARE(ports->currentText(), QString());
    auto* tables = w.Find<QComboBox>("ComboBox4");
    QCOMPARE(tables->count(), 2);
    QCOMPARE(tables->itemText(0), QString("items"));
  }

  void QuitAnsweredCancelSavesNothing() {
    WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
    w.Start();
    w.Find<QCheckBox>("CheckBox6")->click();
    w.dialogs.confirmAnswer = false;
    w.window->acQuit->trigger();
    QCOMPARE(w.dialogs.shown, QStringList({"confirm: 確定要離開Zqxweb嗎？"}));
    QCOMPARE(w.Ini(), std::string("[COM]\r\nCOM=COM3\r\n"));
    QVERIFY(!w.window->Ending());
  }

  // What the user set, as Quit saves it, the data file's prefix and a
  // connection string typed into its field included; the port box is
  // written at once.
  void QuitAnsweredOkSavesEveryOption() {
    WindowUnderTest w({.iniUtf8 = "[database]\r\nWriteFILE=scan\r\n", .ports = {1}});
    w.Start();
    w.Find<QCheckBox>("CheckBox6")->click();
    w.window->pages()->setCurrentIndex(1);
    auto* prefix = w.Find<QLineEdit>("Edit8");
    prefix->selectAll();
    QTest::keyClicks(prefix, "lot");
    w.window->pages()->setCurrentIndex(0);
    QTest::keyClicks(w.Find<QLineEdit>("Edit1"), "DSN=stock");
    w.window->pages()->setCurrentIndex(4);
    auto* seconds = w.Find<QLineEdit>("Edit5");
    seconds->selectAll();
    QTest::keyClicks(seconds, "010");
    auto* spacing = w.Find<QComboBox>("ComboBox10");
    spacing->setCurrentIndex(1);
    emit spacing->activated(1);
    w.window->pages()->setCurrentIndex(3);
    auto* port = w.Find<QComboBox>("ComboBox3");
    port->lineEdit()->selectAll();
    QTest::keyClicks(port->lineEdit(), "COM15");
    QVERIFY(w.Ini().find("COM=COM15") != std::string::npos);  // written at once

    w.window->acQuit->trigger();
    QVERIFY(w.window->Ending());
    const std::string ini = w.Ini();
    for (const char* line : {"COM=COM15", "dbType=2", "input=1", "AUTOClose=10", "LineSpace=1",
                             "AUTO=1", "comp=0", "WriteFILE=lot", "connect=DSN=stock"}) {
      QVERIFY2(ini.find(std::string(line) + "\r\n") != std::string::npos, line);
    }
  }

  void AFailedSaveKeepsTheProgramRunning() {
    WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
    w.Start();
    std::filesystem::permissions(w.IniPath(), std::filesystem::perms::owner_read);
    w.window->acQuit->trigger();
    QCOMPARE(w.dialogs.shown.last(), QString::fromStdString("error: 無法寫入設定檔 " + w.IniPath() +
                                                            "。請確認檔案和資料夾不是唯讀，且檔案沒有被其他程式開啟。"));
    QVERIFY(!w.window->Ending());
  }

  // Without a tray (the offscreen platform has none) closing minimises, so
  // the window can always be brought back.
  void CloseNeverEndsTheProgram() {
    WindowUnderTest w;
    w.Start();
    w.window->show();
    QVERIFY(!w.window->close());
    QVERIFY(!w.window->Ending());
    QVERIFY(w.window->isMinimized() || w.window->isHidden());
  }

  void RestoringRerunsTheCurrentPagesShowHandler() {
    WindowUnderTest w;
    const std::string database = w.dir.File("demo.db");
    zqx::test::SqliteExec(database, "CREATE TABLE items (code TEXT);");
    zqx::test::WriteFileBytes(w.IniPath(), "[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" +
                                               database + "\r\n");
    w.Start();
    w.window->show();
    w.window->pages()->setCurrentIndex(2);
    QCOMPARE(w.Find<QComboBox>("ComboBox4")->count(), 1);
    w.window->hide();
    zqx::test::SqliteExec(database, "CREATE TABLE added (x TEXT);");
    w.window->restoreAction->trigger();
    QVERIFY(w.window->isVisible());
    QCOMPARE(w.Find<QComboBox>("ComboBox4")->count(), 2);
  }

  void TheEndOfTheSessionAsksAndSavesNothing() {
    WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
    w.Start();
    w.Find<QCheckBox>("CheckBox6")->click();
    w.window->EndSession();
    QVERIFY(w.window->Ending());
    QVERIFY(w.dialogs.shown.isEmpty());
    QCOMPARE(w.Ini(), std::string("[COM]\r\nCOM=COM3\r\n"));
  }

  // The end of the session while a start-up box is open closes the box and
  // ends the start-up there; no later box opens.
  void TheEndOfTheSessionClosesAStartUpBox() {
    WindowUnderTest w({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=!protected:x\r\n"});
    w.dialogs.holdMessages = true;
    QTimer::singleShot(0, w.window.get(), [&w] { w.window->EndSession(); });
    bool leftOpen = false;  // the box outlived the end of the session
    QTimer::singleShot(5000, w.window.get(), [&w, &leftOpen] {
      leftOpen = w.dialogs.OpenBoxes() > 0;
      w.dialogs.CloseHeldBox();
    });
    w.Start();
    QVERIFY(!leftOpen);
    QVERIFY(w.window->Ending());
    QCOMPARE(w.dialogs.OpenBoxes(), 0);
    QCOMPARE(w.dialogs.shown.size(), 1);
    QVERIFY(w.dialogs.shown[0].startsWith("error: "));
  }

  // A device path typed into the port box becomes a port name once the user
  // is done (Enter): its default name, or a free number mapped under [Ports].
  void ADevicePathTypedIntoThePortBoxGetsAPortName() {
    const struct {
      const char* typed;
      const char* name;
      const char* mapping;
    } cases[] = {
        {"/dev/ttyUSB7", "COM107", nullptr},
        {"/dev/serial/by-id/usb-reader-if00", "COM300", "COM300=/dev/serial/by-id/usb-reader-if00"},
    };
    for (const auto& c : cases) {
      WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM3\r\n"});
      w.Start();
      auto* box = w.Find<QComboBox>("ComboBox3");
      box->lineEdit()->selectAll();
      QTest::keyClicks(box->lineEdit(), c.typed);
      QCOMPARE(w.Ini(), std::string("[COM]\r\nCOM=COM3\r\n"));  // nothing written while typed
      QTest::keyClick(box->lineEdit(), Qt::Key_Return);
      QCOMPARE(box->currentText(), QString(c.name));
      QVERIFY(w.dialogs.shown.isEmpty());
      const std::string ini = w.Ini();
      QVERIFY2(ini.find("COM=" + std::string(c.name) + "\r\n") != std::string::npos, ini.c_str());
      if (c.mapping != nullptr) QVERIFY2(ini.find("[Ports]\r\n" + std::string(c.mapping) + "\r\n") != std::string::npos, ini.c_str());
      QCOMPARE(w.Find<QLabel>("DeviceLabel")->text(), QString("→ ") + c.typed);
    }
  }

  // A port typed any way becomes its name once the user is done (Enter), and
  // is written as that; a text that names no port is said at 連線.
  void APortTypedAnyWayBecomesItsName() {
    for (const char* typed : {"3", " com3 ", "ＣＯＭ３", "Com03"}) {
      WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM1\r\n"});
      w.Start();
      auto* box = w.Find<QComboBox>("ComboBox3");
      box->lineEdit()->selectAll();
      TypeText(box->lineEdit(), QString::fromUtf8(typed));
      QTest::keyClick(box->lineEdit(), Qt::Key_Return);
      QCOMPARE(box->currentText(), QString("COM3"));
      QCOMPARE(w.Ini(), std::string("[COM]\r\nCOM=COM3\r\n"));
      QCOMPARE(w.Find<QLabel>("DeviceLabel")->text(), QString("→ /dev/ttyS2"));
      QVERIFY(w.dialogs.shown.isEmpty());
    }
    WindowUnderTest w({.iniUtf8 = "[COM]\r\nCOM=COM1\r\n"});
    w.Start();
    auto* box = w.Find<QComboBox>("ComboBox3");
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), "reader");
    QCOMPARE(w.Find<QLabel>("DeviceLabel")->text(), QString());
    w.window->acConnect->trigger();
    const QString why = "無法辨識連接埠「reader」。請到「連接」頁輸入連接埠，例如 COM3 或 3。";
    QCOMPARE(w.dialogs.shown, QStringList({"message: " + why}));
    QCOMPARE(w.Find<QLabel>("StatusLabel")->toolTip(),
             why + "\n" + QString::fromStdString(zqx::Compose(zqx::MessageId::NotLinked).chinese));
    QCOMPARE(box->currentText(), QString("reader"));
  }

  // A second copy is refused before it writes anything; the first goes on.
  void ASecondCopyIsRefusedAndTouchesNoFile() {
    const std::string lock = "zqx-test-session-" + std::to_string(QCoreApplication::applicationPid());
    WindowUnderTest::Options options;
    options.instanceLocks = {lock};
    WindowUnderTest first(options);
    QCOMPARE(first.Start(), Bridge::StartUp::Ready);
    options.iniUtf8 = "[COM]\r\nCOM=COM3\r\n";
    WindowUnderTest second(options);
    QCOMPARE(second.Start(), Bridge::StartUp::AlreadyRunning);
    QCOMPARE(second.Files(), std::vector<std::string>{"ConFig.INI"});
    QCOMPARE(second.Ini(), std::string("[COM]\r\nCOM=COM3\r\n"));
    QVERIFY(second.dialogs.shown.isEmpty());  // the program entry shows the refusal
  }

  // The refused copy knocks: the first window comes back from the tray in
  // front; the refused copy opens no door of its own.
  void ARefusedCopyBringsTheFirstForward() {
    const std::string pid = std::to_string(QCoreApplication::applicationPid());
    WindowUnderTest::Options options;
    options.instanceLocks = {"zqx-test-forward-" + pid};
    zqx::test::TempDir sockets;
    options.runningCopyName = QString::fromStdString(sockets.File("knock"));
    WindowUnderTest first(options);
    QCOMPARE(first.Start(), Bridge::StartUp::Ready);
    QVERIFY(first.window->ListensForOtherCopies());
    first.window->show();
    first.window->hide();  // in the tray, as the close box leaves it where there is one

    WindowUnderTest second(options);
    QCOMPARE(second.Start(), Bridge::StartUp::AlreadyRunning);
    QVERIFY(!second.window->ListensForOtherCopies());
    bool knocked = false;
    std::thread knock([&] { knocked = zqx::window::KnockOnRunningCopy(options.runningCopyName); });
    QTRY_VERIFY_WITH_TIMEOUT(first.window->isVisible(), 90000);
    knock.join();
    QVERIFY(knocked);

    first.window.reset();
    QVERIFY2(!zqx::window::KnockOnRunningCopy(options.runningCopyName), "no copy runs");
  }

  // What a user sees on each page: its tab, and on it the captions of its
  // controls (found by their object names) and its labels.
  void EachPageShowsItsCaptions() {
    WindowUnderTest w;
    w.Start();
    struct Shown {
      const char* page;
      std::vector<std::pair<const char*, QString>> captions;  // object name, caption
      QStringList labels;
    };
    const Shown pages[] = {
        {"資料庫",
         {{"Button4", "定義"}, {"Button5", "..."}, {"Button6", "連線測試"}},
         {"資料庫連線類型:", "選取你要的資料庫類型", "資料庫連線定義:", "連接字串:", "資料庫檔案路徑:"}},
        {"寫入",
         {{"CheckBox6", "啟用寫入"}, {"GroupBox1", "寫入文字檔"}, {"CheckBox7", "日期欄位"}},
         {"文字檔前置碼:", "+ yyyy-mmdd-NN.txt"}},
        {"比對",
         {{"CheckBox1", "啟用比對"}, {"CheckBox2", "回傳欄位1"}, {"CheckBox3", "回傳欄位2"}, {"CheckBox4", "回傳欄位3"}},
         {"資料表:", "比對欄位:"}},
        {"連接", {{"AutoConnectCheck", "啟動時自動連線"}}, {"連接埠:"}},
        {"訊息", {{"CheckBox5", "自動關閉"}, {"GroupBox2", "測試"}, {"Button3", "傳送"}}, {"Sec", "空行行數", "文字內容:"}},
        {"關於", {{"FolderCaption", "程式資料夾:"}}, {}},
    };
    QTabWidget* tabs = w.window->pages();
    QCOMPARE(tabs->count(), int(std::size(pages)));
    for (int i = 0; i < tabs->count(); ++i) {
      const Shown& shown = pages[i];
      QCOMPARE(tabs->tabText(i), QString(shown.page));
      QWidget* page = tabs->widget(i);
      for (const auto& [name, caption] : shown.captions) {
        auto* control = page->findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, name);
        const QVariant text = control->property(control->inherits("QGroupBox") ? "title" : "text");
        QCOMPARE(text.toString(), caption);
      }
      QStringList labels;
      for (const QLabel* label : page->findChildren<QLabel*>()) {
        if (label->objectName().isEmpty()) labels << label->text();
      }
      QCOMPARE(labels, shown.labels);
    }
    const std::pair<const char*, QString> buttons[] = {{"Button1", "連線"}, {"Button2", "中斷"}, {"Button7", "結束"}};
    for (const auto& [name, caption] : buttons) QCOMPARE(w.Find<QPushButton>(name)->text(), caption);
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindow_test.moc"
