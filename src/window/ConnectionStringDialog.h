#pragma once
// The connection-string editor of "定義" in Qt: its controls as described
// once for both windows, laid out in rows, bound to the editor's rules.

#include <optional>
#include <string>

#include <QDialog>

#include "forms/ConnectionStringEditor.h"

class QLabel;
class QLineEdit;

namespace zqx::window {

class ConnectionStringDialog : public QDialog {
  Q_OBJECT
 public:
  // current: the string in effect (narrow text as UTF-8).
  explicit ConnectionStringDialog(const QString& current, QWidget* parent = nullptr);

  // The string that OK confirms from the fields as they are; empty when it
  // cannot be confirmed.
  QString ConnectionString() const;

  // OK: closes the dialog only when the string can be confirmed; otherwise
  // says why under the fields and stays open.
  void accept() override;

 private:
  ConnectionStringEditor::Confirmation Confirm() const;
  // A list's entry was chosen: the string it starts, if any, fills the field.
  void Start(const std::optional<std::string>& string);
  void ChooseDataLinkFile();

  ConnectionStringEditor editor_;
  QLineEdit* stringEdit_;
  QLineEdit* passwordEdit_;
  QLabel* problem_;
};

}  // namespace zqx::window
