/*
 * Records what the window asks or tells the user and answers from fields the test set beforehand.
 * Message and error boxes can also block in a nested event loop, which stays listed in heldLoops_
 * until it returns. Confirmations, warnings and the two editors return at once.
 */
#include "support/ScriptedDialogs.h"

namespace zqx::test {

void ScriptedDialogs::Record(const QString& kind, const QString& title, const QString& text) {
  shown << kind + ": " + text;
  titles << title;
}

void ScriptedDialogs::Hold() {
  // After the first CloseAll no box is held again, so one that comes up late cannot block the
  // ending.
  if (!holdMessages || closedAll > 0) return;
  QEventLoop loop;
  heldLoops_.push_back(&loop);
  loop.exec();
  heldLoops_.pop_back();
}

void ScriptedDialogs::Message(const QString& title, const QString& text) {
  Record("message", title, text);
  Hold();
}

void ScriptedDialogs::CloseHeldBox() {
  if (!heldLoops_.empty()) heldLoops_.back()->quit();
}

void ScriptedDialogs::Error(const QString& title, const QString& text) {
  Record("error", title, text);
  Hold();
}

bool ScriptedDialogs::Confirm(const QString& title, const QString& text) {
  Record("confirm", title, text);
  return confirmAnswer;
}

void ScriptedDialogs::Warning(const QString& title, const QString& text) {
  Record("warning", title, text);
}

std::optional<QString> ScriptedDialogs::OpenFile(QWidget*, const QString& filter) {
  openFileFilters << filter;
  return openFileAnswer;
}

std::optional<QString> ScriptedDialogs::EditConnectionString(QWidget*, const QString& current) {
  editStartedWith << current;
  return editAnswer;
}

void ScriptedDialogs::CloseAll() {
  ++closedAll;
  for (QEventLoop* loop : heldLoops_) loop->quit();
}

}  // namespace zqx::test
