#pragma once
// Page "連接": the port box, filled once at start with the ports present. A
// device path typed into it is given a port name when the user is done.

#include <QWidget>

#include "window/PageContext.h"

class QComboBox;
class QLabel;

namespace zqx::window {

class ConnectPage : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectPage(const PageContext& context, QWidget* parent = nullptr);

  // FillPortList: the ports listed at start, and the saved port name as the
  // box's text. Not a change by the user: nothing is written.
  void FillPortList();

  // The user is done with the box: a device path typed into it becomes the
  // port name that opens it (mapped under [Ports] when needed). False when
  // that failed (the error was shown).
  bool CommitPortName();

 private:
  void ComboBox3Change(const QString& text);
  void ShowDevice();

  PageContext context_;
  QComboBox* ComboBox3;
  QLabel* deviceLabel_;
};

}  // namespace zqx::window
