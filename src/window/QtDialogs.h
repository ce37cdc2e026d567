#pragma once
// The program's own dialogs: Qt's message boxes and file dialog, and the
// connection-string editor.

#include "window/Dialogs.h"

namespace zqx::window {

class QtDialogs : public Dialogs {
 public:
  // parent: the window the boxes stand over (none for the single-instance box).
  void SetParent(QWidget* parent) { parent_ = parent; }

  void Message(const QString& title, const QString& text) override;
  void Error(const QString& title, const QString& text) override;
  bool Confirm(const QString& title, const QString& text) override;
  void Warning(const QString& title, const QString& text) override;
  std::optional<QString> OpenFile(QWidget* parent, const QString& filter) override;
  std::optional<QString> EditConnectionString(QWidget* parent, const QString& current) override;
  void CloseAll() override;

 private:
  QWidget* parent_ = nullptr;
  bool closed_ = false;  // CloseAll was called
};

}  // namespace zqx::window
