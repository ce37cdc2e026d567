/*
 * Stacks two arrow buttons and turns their clicks into steps, keeping no value itself.
 */
#include "window/UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace zqx::window {

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
  auto* up = new QToolButton(this);
  up->setObjectName("Up");
  up->setArrowType(Qt::UpArrow);
  auto* down = new QToolButton(this);
  down->setObjectName("Down");
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up, down}) {
    // A held button clicks repeatedly, and each click emits one more step.
    button->setAutoRepeat(true);
    // A click leaves the keyboard focus in the field being edited.
    button->setFocusPolicy(Qt::NoFocus);
    // With no margins or spacing the buttons share the control's height: at 20 pixels, 10 each.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up);
  layout->addWidget(down);
  connect(up, &QToolButton::clicked, this, [this] { emit stepped(+1); });
  connect(down, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

}  // namespace zqx::window
