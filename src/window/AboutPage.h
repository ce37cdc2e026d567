#pragma once
// Page "關於": the program's picture.

#include <QIcon>
#include <QWidget>

namespace zqx::window {

// The program's icon (tray, window), drawn here so that no image file is needed.
QIcon ProgramIcon();

class AboutPage : public QWidget {
  Q_OBJECT
 public:
  explicit AboutPage(QWidget* parent = nullptr);
};

}  // namespace zqx::window
