// ZQXWEB: the program's window. One copy per user session; settings in
// ConFig.INI beside the executable.

#include <QApplication>
#include <QTranslator>

#include <chrono>
#include <cstdio>

#include "platform/ProgramDirectory.h"
#include "platform/SingleInstance.h"
#include "platform/StopDeadline.h"
#include "window/MainWindow.h"
#include "window/QtDialogs.h"
#include "window/QtTranslations.h"
#include "window/SessionEnd.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // closing only hides the window
  QApplication::setFont(zqx::window::WindowFont());  // the window's, its boxes' and dialogs'
  QTranslator qtTexts;
  zqx::window::InstallQtTranslations(qtTexts);

  zqx::window::QtDialogs dialogs;
  const std::string programDirectory = zqx::ExecutableDirectory();
  zqx::window::MainWindow::Setup setup;
  setup.programDirectory = programDirectory;
  setup.title = QString::fromStdString(
      zqx::ApplicationTitle(QCoreApplication::applicationFilePath().toStdString()));
  setup.instanceLocks = {zqx::SessionLockName("ZQXWLDB"), zqx::FolderLockName(programDirectory)};
  zqx::window::MainWindow window(setup, dialogs);
  dialogs.SetParent(&window);
  // The end of the session: a lookup the main thread waits on is interrupted,
  // the window ends without a question; should that still hang, the process
  // ends after a few seconds anyway.
  zqx::StopDeadline stopDeadline(std::chrono::seconds(3), 0, [] {
    std::fputs("ZQXWEB: ended without waiting for the data source\n", stderr);
  });
  zqx::window::SessionEnd sessionEnd([&window, &stopDeadline] {
    window.program().connection().Interrupt();
    stopDeadline.Arm();
    QMetaObject::invokeMethod(&window, [&window] { window.EndSession(); }, Qt::QueuedConnection);
  });

  if (window.Start() == zqx::Program::StartUp::AlreadyRunning) {
    dialogs.SetParent(nullptr);
    dialogs.Warning("警告", " ZQXWLDB只需執行一次！");
    return 0;
  }
  // The session ended while a start-up box was open.
  if (window.Ending()) return 0;
  window.show();
  return QApplication::exec();
}
