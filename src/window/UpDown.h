#pragma once
// An up-down control: two arrow buttons that step a whole number between a
// lowest and a highest value and stop at either end.

#include <QWidget>

class QToolButton;

namespace zqx::window {

class UpDown : public QWidget {
  Q_OBJECT
 public:
  UpDown(int lowest, int highest, QWidget* parent = nullptr);

  int Position() const { return position_; }
  // Sets the position (brought into range) without signalling a step.
  void SetPosition(int position);
  // One step up (+1) or down (-1); signals stepped when the position moved.
  void Step(int direction);

 signals:
  void stepped(int position);

 private:
  int lowest_;
  int highest_;
  int position_;
};

}  // namespace zqx::window
