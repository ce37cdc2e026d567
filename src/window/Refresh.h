#pragma once
// A view shows its model's state again after a change: a control is set only
// where it differs, so that what the user is typing keeps its cursor.

#include <QComboBox>
#include <QLineEdit>

#include "lookup/DataSources.h"
#include "window/Text.h"

namespace zqx::window {

inline void SetText(QLineEdit* edit, const QString& text) {
  if (edit->text() != text) edit->setText(text);
}

inline void SetEditText(QComboBox* box, const QString& text) {
  if (box->currentText() != text) box->setEditText(text);
}

// The box's list and text; the list is made anew only when it differs.
inline void SetChoice(QComboBox* box, const ChoiceBox& choice) {
  bool same = box->count() == static_cast<int>(choice.list.size());
  for (int i = 0; same && i < box->count(); ++i) same = box->itemText(i) == FromNarrow(choice.list[i]);
  if (!same) {
    box->clear();
    for (const std::string& name : choice.list) box->addItem(FromNarrow(name));
    box->setEditText(QString());
  }
  SetEditText(box, FromNarrow(choice.text));
}

}  // namespace zqx::window
