// The connection-string editor of 定義: a stored password is never shown,
// a confirmed unchanged field or a "***" left in place keeps it, a typed
// password replaces it, and OK refuses what cannot be confirmed.

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "window/ConnectionStringDialog.h"

using zqx::window::ConnectionStringDialog;

class ConnectionStringDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void AStoredPasswordIsNeverShown() {
    const QString current = "Provider=MSDASQL;DSN=pg;UID=sa;PWD=s3cret";
    ConnectionStringDialog dialog(current);
    auto* field = dialog.findChild<QLineEdit*>("ConnectionStringEdit");
    auto* password = dialog.findChild<QLineEdit*>("PasswordEdit");
    QVERIFY(!field->text().contains("s3cret"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(password->text().isEmpty());
    QCOMPARE(dialog.ConnectionString(), current);  // confirmed as it stood

    password->setText("n3w");
    QCOMPARE(dialog.ConnectionString(), QString("Provider=MSDASQL;DSN=pg;UID=sa;PWD=n3w"));
  }

  // Another part edited while the password shows as ***: OK keeps the stored password.
  void EditingAroundTheStarsKeepsThePassword() {
    ConnectionStringDialog dialog("Provider=MSDASQL;DSN=pg;UID=sa;PWD=s3cret");
    auto* field = dialog.findChild<QLineEdit*>("ConnectionStringEdit");
    field->setText(field->text().replace("DSN=pg", "DSN=stock"));
    QCOMPARE(field->text(), QString("Provider=MSDASQL;DSN=stock;UID=sa;PWD=***"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.ConnectionString(), QString("Provider=MSDASQL;DSN=stock;UID=sa;PWD=s3cret"));
  }

  // What cannot be confirmed keeps the dialog open and says why.
  void OkStaysOpenOnWhatCannotBeConfirmed() {
    ConnectionStringDialog dialog("DSN=pg");
    dialog.show();
    auto* field = dialog.findChild<QLineEdit*>("ConnectionStringEdit");
    auto* problem = dialog.findChild<QLabel*>("ProblemLabel");
    QVERIFY(problem != nullptr);
    QVERIFY(problem->isHidden());
    for (const QString& typed : {QString("DSN=pg;PWD=***"), "DSN=" + QString(2100, 'x')}) {
      field->setText(typed);
      dialog.accept();
      QVERIFY(dialog.isVisible());
      QVERIFY(!problem->isHidden());
      QVERIFY(!problem->text().isEmpty());
    }
    field->setText("DSN=pg2");
    dialog.accept();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  void ATypedStringReplacesTheCurrentOne() {
    ConnectionStringDialog dialog("Provider=SQLite;Data Source=/a.db");
    auto* field = dialog.findChild<QLineEdit*>("ConnectionStringEdit");
    QCOMPARE(field->text(), QString("Provider=SQLite;Data Source=/a.db"));
    field->setText("Driver={PostgreSQL Unicode};Server=db;Database=stock");
    QCOMPARE(dialog.ConnectionString(), field->text());
  }
};

QTEST_MAIN(ConnectionStringDialogTest)
#include "ConnectionStringDialog_test.moc"
