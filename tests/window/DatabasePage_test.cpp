// Page "資料庫" and the table and field boxes of page "比對": the kind tree
// and its panels, Define, Test, Browse, the table list on showing the page,
// and the field lists after every change of the table box.

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "support/SqliteFile.h"
#include "support/WindowUnderTest.h"

using zqx::test::WindowUnderTest;

namespace {

// A window whose ConFig.INI points kind 1 at a SQLite file with two tables.
struct SqliteWindow {
  SqliteWindow() {
    database = w.dir.File("demo.db");
    zqx::test::SqliteExec(database,
                          "CREATE TABLE items (code TEXT, name TEXT, price TEXT);"
                          "CREATE TABLE item_notes (code TEXT, note TEXT);");
    zqx::test::WriteFileBytes(w.IniPath(), "[database]\r\ndbType=1\r\nconnect=" + String() + "\r\n");
    w.Start();
  }
  std::string String() const { return "Provider=SQLite;Data Source=" + database; }
  QStringList Items(const char* box) const {
    QStringList items;
    auto* combo = w.Find<QComboBox>(box);
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }

  WindowUnderTest w;
  std::string database;
};

}  // namespace

class DatabasePageTest : public QObject {
  Q_OBJECT

 private slots:
  void TheTreeChoosesTheKindAndItsPanel() {
    WindowUnderTest w;
    w.Start();
    auto* tree = w.Find<QTreeWidget>("TreeView1");
    auto* panels = w.Find<QStackedWidget>("PageControl2");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QCOMPARE(root->text(0), QString("OLE DB Drivers"));
    QCOMPARE(root->childCount(), 4);

    QTest::keyClicks(w.Find<QLineEdit>("Edit6"), "/data/a b.xls");
    tree->setCurrentItem(root->child(3));
    QCOMPARE(w.window->bridge().settings().Kind, 3);
    QCOMPARE(panels->currentIndex(), 1);
    QCOMPARE(w.window->bridge().connection().ConnectionString(),
             std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/a b.xls;"
                         "Extended Properties=\"Excel 8.0;HDR=YES;IMEX=0\";Persist Security Info=False"));

    tree->setCurrentItem(root);  // the root counts as kind 0
    QCOMPARE(w.window->bridge().settings().Kind, 0);
    QCOMPARE(panels->currentIndex(), 0);
    QVERIFY(w.dialogs.shown.isEmpty());
  }

  void DefineCancelledChangesNothing() {
    SqliteWindow s;
    const std::string ini = s.w.Ini();
    s.w.dialogs.editAnswer.reset();
    s.w.Find<QAction>("acADOConnect")->trigger();
    QCOMPARE(s.w.dialogs.editStartedWith, QStringList({QString::fromStdString(s.String())}));
    QCOMPARE(s.w.Ini(), ini);
    QVERIFY(!s.w.window->bridge().connection().IsOpen());
  }

  // A new string is saved at once, opened, and its tables fill the table box.
  void DefineConfirmedSavesOpensAndListsTables() {
    SqliteWindow s;
    const std::string other = s.w.dir.File("other.db");
    zqx::test::SqliteExec(other, "CREATE TABLE stock (sku TEXT);");
    s.w.Find<QComboBox>("ComboBox4")->setEditText("items");
    s.w.dialogs.editAnswer = QString::fromStdString("Provider=SQLite;Data Source=" + other);
    s.w.Find<QAction>("acADOConnect")->trigger();
    QVERIFY(s.w.dialogs.shown.isEmpty());
    QCOMPARE(s.w.Find<QLineEdit>("Edit1")->text(), *s.w.dialogs.editAnswer);
    QVERIFY(s.w.Ini().find("connect=Provider=SQLite;Data Source=" + other + "\r\n") != std::string::npos);
    QCOMPARE(s.Items("ComboBox4"), QStringList({"stock"}));
    QCOMPARE(s.w.Find<QComboBox>("ComboBox4")->currentText(), QString());
    QVERIFY(s.w.window->bridge().connection().IsOpen());
  }

  // The table stays chosen when the new source has it, written as the
  // source writes it, and Quit saves it.
  void DefineKeepsATableTheNewSourceHas() {
    SqliteWindow s;
    const std::string other = s.w.dir.File("other.db");
    zqx::test::SqliteExec(other, "CREATE TABLE Items (code TEXT); CREATE TABLE stock (sku TEXT);");
    s.w.Find<QComboBox>("ComboBox4")->setEditText("ITEMS");
    s.w.window->bridge().settings().CompareTable = "ITEMS";
    s.w.dialogs.editAnswer = QString::fromStdString("Provider=SQLite;Data Source=" + other);
    s.w.Find<QAction>("acADOConnect")->trigger();
    QVERIFY(s.w.dialogs.shown.isEmpty());
    QCOMPARE(s.Items("ComboBox4"), QStringList({"Items", "stock"}));
    QCOMPARE(s.w.Find<QComboBox>("ComboBox4")->currentText(), QString("Items"));
    s.w.window->acQuit->trigger();
    QVERIFY(s.w.Ini().find("cmptable=Items\r\n") != std::string::npos);
  }

  // A string the settings file cannot read back whole is refused before
  // anything changes.
  void DefineRefusesAStringTooLongToSave() {
    SqliteWindow s;
    const std::string ini = s.w.Ini();
    s.w.dialogs.editAnswer = QString::fromStdString(s.String() + ";" + std::string(2100, 'x') + "=1");
    s.w.Find<QAction>("acADOConnect")->trigger();
    QCOMPARE(s.w.dialogs.shown.size(), 1);
    QVERIFY2(s.w.dialogs.shown[0].startsWith("error: 連接字串太長，無法儲存"), qPrintable(s.w.dialogs.shown[0]));
    QCOMPARE(s.w.Ini(), ini);
    QCOMPARE(s.w.Find<QLineEdit>("Edit1")->text(), QString::fromStdString(s.String()));
    QCOMPARE(s.w.window->bridge().settings().ConnectionString, s.String());
  }

  // The field shows a long string from its start.
  void ALongStringShowsItsStart() {
    SqliteWindow s;
    auto* field = s.w.Find<QLineEdit>("Edit1");
    QCOMPARE(field->cursorPosition(), 0);
    s.w.dialogs.editAnswer = QString::fromStdString(s.String() + ";Connect Timeout=30;" + std::string(300, 'x') + "=1");
    s.w.Find<QAction>("acADOConnect")->trigger();
    QCOMPARE(field->text(), *s.w.dialogs.editAnswer);
    QCOMPARE(field->cursorPosition(), 0);
  }

  // A password typed into Define is stored protected and never shown again.
  void DefineWithAPasswordNeverShowsIt() {
    SqliteWindow s;
    s.w.dialogs.editAnswer = QString::fromStdString(s.String() + ";Password=s3cret");
    s.w.Find<QAction>("acADOConnect")->trigger();
    auto* field = s.w.Find<QLineEdit>("Edit1");
    QVERIFY(!field->text().contains("s3cret"));
    QVERIFY(field->text().endsWith("Password=***"));
    QVERIFY(field->isReadOnly());
    QVERIFY(s.w.Ini().find("s3cret") == std::string::npos);
    QVERIFY(s.w.Ini().find("connect=!protected:") != std::string::npos);
  }

  void DefineWithASourceThatDoesNotOpenShowsOneBox() {
    SqliteWindow s;
    s.w.Find<QComboBox>("ComboBox4")->setEditText("items");
    s.w.dialogs.editAnswer = "Provider=SQLite;Data Source=" + QString::fromStdString(s.w.dir.File("none/x.db"));
    s.w.Find<QAction>("acADOConnect")->trigger();
    QCOMPARE(s.w.dialogs.shown.size(), 1);
    QCOMPARE(s.w.Find<QComboBox>("ComboBox4")->currentText(), QString("items"));
  }

  void TestTellsWhetherTheSourceOpens() {
    SqliteWindow s;
    s.w.Find<QAction>("acConnTest")->trigger();
    QCOMPARE(s.w.dialogs.shown, QStringList({"message: 資料庫連結成功"}));
    QVERIFY(!s.w.window->bridge().connection().IsOpen());

    s.w.window->bridge().settings().ConnectionString = "Provider=Nope.1;Data Source=x";
    s.w.Find<QAction>("acConnTest")->trigger();
    QCOMPARE(s.w.dialogs.shown.size(), 2);
    QCOMPARE(s.w.dialogs.shown[1], QString("message: 不支援的資料提供者「Nope.1」。請到「資料庫」頁按「定義」修改連接字串。"));
  }

  void BrowseOffersTheKindsFileType() {
    WindowUnderTest w;
    w.Start();
    w.dialogs.openFileAnswer = "/data/stock.mdb";
    w.Find<QAction>("acOPACC")->trigger();  // kind 2 by default
    QCOMPARE(w.Find<QLineEdit>("Edit6")->text(), QString("/data/stock.mdb"));
    QCOMPARE(w.window->bridge().settings().DatabaseFile, std::string("/data/stock.mdb"));
    auto* root = w.Find<QTreeWidget>("TreeView1")->topLevelItem(0);
    w.Find<QTreeWidget>("TreeView1")->setCurrentItem(root->child(3));
    w.Find<QAction>("acOPACC")->trigger();
    w.Find<QTreeWidget>("TreeView1")->setCurrentItem(root->child(0));
    w.Find<QAction>("acOPACC")->trigger();  // no dialog for a server kind
    QCOMPARE(w.dialogs.openFileFilters, QStringList({"Access File (*.mdb)", "Excel Files (*.xls)"}));
  }

  // A typed file path that Big5 cannot hold (〇) keeps showing as typed, is
  // never saved with a '?', and leaving the field says to move or rename the
  // file (Linux keeps no short names).
  void ATypedPathOutsideTheCodePageIsRefusedWhenDone() {
    WindowUnderTest w;
    w.Start();
    w.window->pages()->setCurrentIndex(0);
    auto* field = w.Find<QLineEdit>("Edit6");
    const QString path = QString::fromStdString(w.dir.File("二〇二六年度")) + "/價目表.mdb";
    field->setFocus();
    // Chinese text comes from the input method, committed at once.
    QInputMethodEvent typed;
    typed.setCommitString(path);
    QApplication::sendEvent(field, &typed);
    QCOMPARE(field->text(), path);
    QCOMPARE(w.window->bridge().settings().DatabaseFile, std::string());
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(w.dialogs.shown.size(), 1);
    QVERIFY2(w.dialogs.shown[0].startsWith("message: 這個檔案的路徑含有設定檔無法記錄的字元"),
             qPrintable(w.dialogs.shown[0]));
    QVERIFY(w.dialogs.shown[0].contains(path));
  }

  // Showing page "比對" lists the tables (the box's text stays); typing a
  // table name refills the four field lists after every letter, with no box
  // for the letters that name no table yet.
  void TheComparePageListsTablesAndFields() {
    SqliteWindow s;
    auto* table = s.w.Find<QComboBox>("ComboBox4");
    table->setEditText("typed");
    s.w.window->pages()->setCurrentIndex(2);
    QCOMPARE(s.Items("ComboBox4"), QStringList({"items", "item_notes"}));
    QCOMPARE(table->currentText(), QString("typed"));
    QVERIFY(s.Items("ComboBox5").isEmpty());

    s.w.Find<QComboBox>("ComboBox6")->setEditText("name");
    table->lineEdit()->clear();
    QTest::keyClicks(table->lineEdit(), "items");
    QVERIFY(s.w.dialogs.shown.isEmpty());
    for (const char* box : {"ComboBox5", "ComboBox6", "ComboBox7", "ComboBox8"}) {
      QCOMPARE(s.Items(box), QStringList({"code", "name", "price"}));
    }
    QCOMPARE(s.w.Find<QComboBox>("ComboBox6")->currentText(), QString("name"));
    QCOMPARE(s.w.window->bridge().settings().CompareTable, std::string("items"));

    table->setCurrentIndex(1);
    emit table->activated(1);
    QCOMPARE(s.Items("ComboBox5"), QStringList({"code", "note"}));
  }

  void AComparePageThatCannotOpenItsSourceShowsOneBox() {
    SqliteWindow s;
    s.w.window->pages()->setCurrentIndex(2);
    s.w.window->pages()->setCurrentIndex(0);
    s.w.window->bridge().settings().ConnectionString = "Provider=SQLite;Data Source=" + s.w.dir.File("no/x.db");
    s.w.window->pages()->setCurrentIndex(2);
    QCOMPARE(s.w.dialogs.shown.size(), 1);
    QCOMPARE(s.Items("ComboBox4"), QStringList({"items", "item_notes"}));
  }
};

QTEST_MAIN(DatabasePageTest)
#include "DatabasePage_test.moc"
