// The program's Qt dialogs: Qt's own buttons and file dialog in Traditional
// Chinese, and every open box closed when the program ends.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <cstdlib>
#include <cstring>

#include "window/QtDialogs.h"
#include "window/QtTranslations.h"

using zqx::window::QtDialogs;

namespace {

// Runs check on the modal dialog once it is open.
template <typename Check>
void WhenOpen(Check check) {
  QTimer::singleShot(1, qApp, [check] {
    QWidget* modal = QApplication::activeModalWidget();
    QVERIFY(modal != nullptr);
    check(modal);
  });
}

}  // namespace

class QtDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void QtsOwnTextsAreTraditionalChinese() {
    QTranslator translator;
    if (!zqx::window::InstallQtTranslations(translator)) {
      const char* ci = std::getenv("CI");
      if (ci == nullptr || std::strcmp(ci, "true") != 0) {
        QSKIP("Qt's translations are not installed (Debian: qt6-translations-l10n)");
      }
      QFAIL("Qt's translations are not installed (Debian: qt6-translations-l10n)");
    }
    QtDialogs dialogs;
    QStringList buttons;
    WhenOpen([&buttons](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      buttons << box->button(QMessageBox::Ok)->text() << box->button(QMessageBox::Cancel)->text();
      box->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!dialogs.Confirm("Zqxweb", "確定要離開Zqxweb嗎？"));
    QCOMPARE(buttons, QStringList({"確定", "取消"}));

    QString cancel;
    WhenOpen([&cancel](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      cancel = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
      dialog->reject();
    });
    QVERIFY(!dialogs.OpenFile(nullptr, "Access File (*.mdb)"));
    QCOMPARE(cancel, QString("取消"));
    QCoreApplication::removeTranslator(&translator);
  }

  // The end of the program closes the box open now, and later ones return
  // at once, as cancelled.
  void CloseAllEndsEveryBox() {
    QtDialogs dialogs;
    WhenOpen([&dialogs](QWidget*) { dialogs.CloseAll(); });
    bool leftOpen = false;  // the box outlived CloseAll
    QTimer::singleShot(5000, qApp, [&leftOpen] {
      if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        leftOpen = true;
        box->reject();
      }
    });
    dialogs.Message("Zqxweb", "held");
    QVERIFY(!leftOpen);
    QVERIFY(!dialogs.Confirm("Zqxweb", "確定要離開Zqxweb嗎？"));
    dialogs.Error("Zqxweb", "error");
    QVERIFY(!dialogs.OpenFile(nullptr, "Access File (*.mdb)"));
    QVERIFY(!dialogs.EditConnectionString(nullptr, "DSN=pg"));
  }
};

QTEST_MAIN(QtDialogsTest)
#include "QtDialogs_test.moc"
