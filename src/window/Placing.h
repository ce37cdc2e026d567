#pragma once
// Controls stand at fixed positions inside a page, in pixels, as the
// window's layout gives them.

#include <QLabel>
#include <QString>
#include <QWidget>

namespace zqx::window {

template <typename Control>
Control* Place(Control* control, QWidget* parent, const char* name, int left, int top, int width,
               int height) {
  control->setParent(parent);
  if (name != nullptr) control->setObjectName(name);
  control->setGeometry(left, top, width, height);
  return control;
}

inline QLabel* PlaceLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->move(left, top);
  label->adjustSize();
  return label;
}

}  // namespace zqx::window
