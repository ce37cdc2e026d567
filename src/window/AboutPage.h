#pragma once
// Page "關於": the program's picture and the folder that holds its files.

#include <string>

#include <QIcon>
#include <QImage>
#include <QWidget>

namespace zqx::window {

// The program's picture, drawn here so that no image file is needed; it also
// makes the icon files of the installed program.
QImage ProgramPicture(int size);

// The program's icon (tray, window).
QIcon ProgramIcon();

class AboutPage : public QWidget {
  Q_OBJECT
 public:
  // programDirectory: narrow text, as the program holds it.
  explicit AboutPage(const std::string& programDirectory, QWidget* parent = nullptr);
};

}  // namespace zqx::window
