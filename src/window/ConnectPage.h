#pragma once
// Page "連接", showing its model: the port box with the device behind each
// entry, under it the device that Connect would open, and the check box
// that makes the start-up connect.

#include <QWidget>

#include "forms/ConnectPageModel.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace zqx::window {

class ConnectPage : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectPage(ConnectPageModel& model, QWidget* parent = nullptr);

 private:
  void Refresh();

  ConnectPageModel& model_;
  QComboBox* portBox_;
  QLabel* deviceLabel_;
  QCheckBox* autoConnectCheck_;
};

}  // namespace zqx::window
