#include "window/UpDown.h"

#include <algorithm>

#include <QToolButton>
#include <QVBoxLayout>

namespace zqx::window {

UpDown::UpDown(int lowest, int highest, QWidget* parent)
    : QWidget(parent), lowest_(lowest), highest_(highest), position_(lowest) {
  auto* up = new QToolButton(this);
  up->setObjectName("Up");
  up->setArrowType(Qt::UpArrow);
  auto* down = new QToolButton(this);
  down->setObjectName("Down");
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up, down}) {
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up);
  layout->addWidget(down);
  connect(up, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void UpDown::SetPosition(int position) { position_ = std::clamp(position, lowest_, highest_); }

void UpDown::Step(int direction) {
  const int next = std::clamp(position_ + direction, lowest_, highest_);
  if (next == position_) return;
  position_ = next;
  emit stepped(position_);
}

}  // namespace zqx::window
