#pragma once
// The window's buttons and menu entries run actions: the action carries the
// caption and the availability, the button follows it.

#include <QAction>
#include <QPushButton>

namespace zqx::window {

inline void BindButton(QPushButton* button, QAction* action) {
  const auto follow = [button, action] {
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
  };
  follow();
  QObject::connect(action, &QAction::changed, button, follow);
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

}  // namespace zqx::window
