#pragma once
// Page "關於": the program's picture and the folder that holds its files,
// as a link that opens it.

#include <string>

#include <QIcon>
#include <QImage>
#include <QWidget>

#include "forms/AboutPageModel.h"
#include "platform/MessageBox.h"

namespace zqx::window {

// The program's picture, drawn here so that no image file is needed; it also
// makes the icon files of the installed program.
QImage ProgramPicture(int size);

// The program's icon (tray, window).
QIcon ProgramIcon();

class AboutPage : public QWidget {
  Q_OBJECT
 public:
  // The folder is a link: a click opens it in the file manager (through
  // QDesktopServices); a folder that cannot be opened is said in a box.
  AboutPage(const AboutPageModel& model, MessageSink& messages, QWidget* parent = nullptr);
};

}  // namespace zqx::window
