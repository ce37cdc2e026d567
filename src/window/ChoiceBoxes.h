#pragma once
// Editable drop-down boxes bound to an option text: the user's typing and
// choosing change the option; the program's own changes do not count as the
// user's. The page models hold such a box as a ChoiceBox (list and text).

#include <functional>
#include <string>

#include <QComboBox>
#include <QLineEdit>

#include "window/Text.h"

namespace zqx::window {

// An editable box that neither completes nor adds what is typed to its list.
inline QComboBox* NewEditableBox() {
  auto* box = new QComboBox;
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setCompleter(nullptr);
  return box;
}

// Calls changed with the box's text after every change by the user.
inline void OnUserChange(QComboBox* box, std::function<void(const QString&)> changed) {
  QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, changed);
  QObject::connect(box, &QComboBox::activated, box,
                   [box, changed] { changed(box->currentText()); });
}

}  // namespace zqx::window
