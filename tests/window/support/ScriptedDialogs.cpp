#include "support/ScriptedDialogs.h"

namespace zqx::test {

void ScriptedDialogs::Record(const QString& kind, const QString& title, const QString& text) {
  shown << kind + ": " + text;
  titles << title;
}

void ScriptedDialogs::Message(const QString& title, const QString& text) {
  Record("message", title, text);
  if (!holdMessages) return;
  QEventLoop loop;
  QEventLoop* outer = heldLoop_;
  heldLoop_ = &loop;
  ++openBoxes_;
  loop.exec();
  --openBoxes_;
  heldLoop_ = outer;
}

void ScriptedDialogs::CloseHeldBox() {
  if (heldLoop_ != nullptr) heldLoop_->quit();
}

void ScriptedDialogs::Error(const QString& title, const QString& text) { Record("error", title, text); }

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

}  // namespace zqx::test
