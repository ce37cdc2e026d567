// ZQXWEB: the program's window. One copy per user session; settings in
// ConFig.INI beside the executable.

#include <QApplication>

#include "platform/ProgramDirectory.h"
#include "platform/SingleInstance.h"
#include "window/MainWindow.h"
#include "window/QtDialogs.h"
#include "window/SessionEnd.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // closing only hides the window
  QApplication::setFont(zqx::window::WindowFont());  // the window's, its boxes' and dialogs'

  zqx::window::QtDialogs dialogs;
  const std::string programDirectory = zqx::ExecutableDirectory();
  zqx::window::MainWindow::Setup setup;
  setup.programDirectory = programDirectory;
  setup.title = QString::fromStdString(
      zqx::ApplicationTitle(QCoreApplication::applicationFilePath().toStdString()));
  setup.instanceLocks = {zqx::SessionLockName("ZQXWLDB"), zqx::FolderLockName(programDirectory)};
  zqx::window::MainWindow window(setup, dialogs);
  dialogs.SetParent(&window);
  zqx::window::OnSessionEnd([&window] { window.EndSession(); });

  if (window.Start() == zqx::Program::StartUp::AlreadyRunning) {
    dialogs.SetParent(nullptr);
    dialogs.Warning("警告", " ZQXWLDB只需執行一次！");
    return 0;
  }
  window.show();
  return QApplication::exec();
}
