#pragma once
// The window's dialogs answered by a test: every box is recorded, and each
// question gets the answer the test set beforehand. A message or error box
// can be held open (a nested event loop runs, as under a real modal box)
// until the test or CloseAll closes it.

#include <QEventLoop>
#include <QStringList>

#include <vector>

#include "window/Dialogs.h"

namespace zqx::test {

class ScriptedDialogs : public window::Dialogs {
 public:
  // What the boxes showed, in order: "message: …", "error: …", "confirm: …", "warning: …".
  QStringList shown;
  // Titles of the boxes, in the same order.
  QStringList titles;

  bool confirmAnswer = true;
  std::optional<QString> openFileAnswer;
  QStringList openFileFilters;  // the filter of each open-file dialog
  std::optional<QString> editAnswer;
  QStringList editStartedWith;  // the string each editor was given

  // While true, a message or error box stays open until CloseHeldBox.
  bool holdMessages = false;
  int OpenBoxes() const { return static_cast<int>(heldLoops_.size()); }
  // Closes the innermost box held open.
  void CloseHeldBox();
  // How often CloseAll was called.
  int closedAll = 0;

  void Message(const QString& title, const QString& text) override;
  void Error(const QString& title, const QString& text) override;
  bool Confirm(const QString& title, const QString& text) override;
  void Warning(const QString& title, const QString& text) override;
  std::optional<QString> OpenFile(QWidget* parent, const QString& filter) override;
  std::optional<QString> EditConnectionString(QWidget* parent, const QString& current) override;
  void CloseAll() override;

 private:
  void Record(const QString& kind, const QString& title, const QString& text);
  void Hold();
  std::vector<QEventLoop*> heldLoops_;  // innermost last
};

}  // namespace zqx::test
