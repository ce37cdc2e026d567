// The connection-string editor of 定義: a stored password is never shown,
// a confirmed unchanged field keeps it, a typed password joins the string.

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
    QCOMPARE(dialog.ConnectionString(), current + ";PWD=n3w");  // the last one counts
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
#include "connection_string_dialog_test.moc"
