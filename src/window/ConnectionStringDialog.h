#pragma once
// The connection-string editor of "定義": edit the string, or start it from
// an ODBC data source, an ODBC driver or a data link file; a password goes
// into a field of its own and is never shown.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

namespace zqx::window {

class ConnectionStringDialog : public QDialog {
  Q_OBJECT
 public:
  // current: the string in effect (narrow text as UTF-8).
  explicit ConnectionStringDialog(const QString& current, QWidget* parent = nullptr);

  // The string that OK confirms (after Accept: the confirmed one). Throws
  // zqx::Error when it cannot be confirmed.
  QString ConnectionString() const;

  // OK: closes the dialog only when the string can be confirmed; otherwise
  // says why under the fields and stays open.
  void accept() override;

 private:
  void ChooseDataLinkFile();

  QString current_;
  QLineEdit* stringEdit_;
  QLineEdit* passwordEdit_;
  QComboBox* dataSources_;
  QComboBox* drivers_;
  QLabel* problem_;
};

}  // namespace zqx::window
