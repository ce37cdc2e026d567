// ZQXWEB: the program's window. One copy per user session; settings in
// ConFig.INI beside the executable, or in the user's own folder where the
// executable's folder is not theirs to write (an installed copy).

#include <QApplication>
#include <QTranslator>

#include <chrono>
#include <cstdio>

#include "platform/Error.h"
#include "platform/ProgramDirectory.h"
#include "platform/StopDeadline.h"
#include "window/MainWindow.h"
#include "window/QtDialogs.h"
#include "window/QtTranslations.h"
#include "window/RunningCopy.h"
#include "window/SessionEnd.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // closing only hides the window
  QApplication::setFont(zqx::window::WindowFont());  // the window's, its boxes' and dialogs'
  QTranslator qtTexts;
  zqx::window::InstallQtTranslations(qtTexts);

  zqx::window::QtDialogs dialogs;
  const QString title = QString::fromStdString(
      zqx::ApplicationTitle(QCoreApplication::applicationFilePath().toStdString()));
  std::string programDirectory;
  try {
    programDirectory =
        zqx::ProgramFilesDirectory(zqx::ExecutableDirectory(), ZQX_INSTALLED_BINDIR, "ZQXWEB");
  } catch (const zqx::Error& error) {
    // Without a folder nothing could be read or saved.
    dialogs.Error(title, QString::fromStdString(zqx::TextOf(error, zqx::Language::Chinese)));
    return 1;
  }
  zqx::window::MainWindow::Setup setup;
  setup.programDirectory = programDirectory;
  setup.title = title;
  setup.instanceLocks = zqx::WindowInstanceLocks(programDirectory);
  setup.runningCopyName = zqx::window::RunningCopyName();
  zqx::window::MainWindow window(setup, dialogs);
  dialogs.SetParent(&window);
  // The end of the session: a lookup the main thread waits on is interrupted,
  // the window ends without a question; should that still hang, the process
  // ends after a few seconds anyway.
  zqx::StopDeadline stopDeadline(std::chrono::seconds(3), 0, [] {
    std::fputs("ZQXWEB: ended without waiting for the data source\n", stderr);
  });
  zqx::window::SessionEnd sessionEnd([&window, &stopDeadline] {
    window.bridge().connection().Interrupt();
    stopDeadline.Arm();
    QMetaObject::invokeMethod(&window, [&window] { window.EndSession(); }, Qt::QueuedConnection);
  });

  if (window.Start() == zqx::Bridge::StartUp::AlreadyRunning) {
    dialogs.SetParent(nullptr);
    dialogs.Warning(QString::fromStdString(zqx::Compose(zqx::MessageId::AlreadyRunningTitle).chinese),
                    QString::fromStdString(zqx::Compose(zqx::MessageId::AlreadyRunning).chinese));
    // The user is looking for the running window: it comes forward.
    if (!window.Ending()) zqx::window::KnockOnRunningCopy(setup.runningCopyName);
    return 0;
  }
  // The session ended while a start-up box was open.
  if (window.Ending()) return 0;
  window.show();
  return QApplication::exec();
}
