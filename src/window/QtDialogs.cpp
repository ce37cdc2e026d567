/*
 * Shows each dialog modally: exec runs its own event loop and the call returns only when the
 * dialog is finished. CloseAll ends the visible dialogs and sets closed_, which is not cleared
 * again, so later calls return at once without showing anything, with the answer a cancelled
 * dialog would give.
 */
#include "window/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "window/ConnectionStringDialog.h"

namespace zqx::window {

void QtDialogs::Message(const QString& title, const QString& text) {
  if (closed_) return;
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent_);
  box.exec();
}

void QtDialogs::Error(const QString& title, const QString& text) {
  if (closed_) return;
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent_);
  box.exec();
}

bool QtDialogs::Confirm(const QString& title, const QString& text) {
  if (closed_) return false;
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                  parent_);
  // Enter means OK, while Escape and the close box mean Cancel. Any result but OK counts as a
  // refusal.
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

void QtDialogs::Warning(const QString& title, const QString& text) {
  if (closed_) return;
  // No parent, even when SetParent has given one, so this box stands by itself.
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, nullptr);
  box.exec();
}

std::optional<QString> QtDialogs::OpenFile(QWidget* parent, const QString& filter) {
  if (closed_) return std::nullopt;
  QFileDialog dialog(parent, QString(), QString(), filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::EditConnectionString(QWidget* parent, const QString& current) {
  if (closed_) return std::nullopt;
  ConnectionStringDialog dialog(current, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.ConnectionString();
}

// The flag is set before the dialogs are rejected: code resumed after a rejected dialog may ask
// for another one, which must not open.
void QtDialogs::CloseAll() {
  closed_ = true;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog != nullptr && dialog->isVisible()) dialog->reject();
  }
}

}  // namespace zqx::window
