#pragma once
// An up-down control: two arrow buttons that ask for one step up or down;
// what a step does, and where it stops, is the model's.

#include <QWidget>

class QToolButton;

namespace zqx::window {

class UpDown : public QWidget {
  Q_OBJECT
 public:
  explicit UpDown(QWidget* parent = nullptr);

 signals:
  // +1 for up, -1 for down.
  void stepped(int direction);
};

}  // namespace zqx::window
