#pragma once
// The main window (TForm1), showing the main form's model: six pages, the
// Connect, Disconnect and Quit buttons, the line under the pages, the tray
// icon with its menu, and hiding on close.

#include <memory>
#include <string>

#include <QWidget>

#include "forms/MainFormModel.h"
#include "window/DescribedControls.h"
#include "window/Dialogs.h"
#include "window/ModelDialogs.h"
#include "window/WindowMessages.h"

class QAction;
class QLabel;
class QSystemTrayIcon;
class QTabWidget;

namespace zqx::window {

class AboutPage;
class DatabasePage;
class RunningCopyDoor;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  struct Setup {
    std::string programDirectory;  // narrow, with a trailing separator
    QString title;                 // the application title
    // Names of the single-instance locks (the session's and the folder's).
    std::vector<std::string> instanceLocks;
    Bridge::PortLister listPorts;  // none: the ports present on this machine
    // The local socket on which another copy asks this one to come forward
    // (RunningCopy.h); empty: none.
    QString runningCopyName;
  };

  MainWindow(Setup setup, Dialogs& dialogs);
  ~MainWindow() override;

  // FormCreate: the start-up sequence, ending on page "連接" (on page "比對",
  // with its show handler run, when a step failed). The window stays hidden.
  // A copy that holds the instance locks then listens for other copies.
  Bridge::StartUp Start();

  // The end of the user's session: open boxes close, the link ends, nothing
  // is asked or saved.
  void EndSession();

  Bridge& bridge() { return model_->bridge(); }
  MainFormModel& model() { return *model_; }
  // Quit was confirmed and saved, or the session ended: the program is ending.
  bool Ending() const { return model_->Ending(); }
  QTabWidget* pages() const { return pages_; }
  // Another copy can ask this one to come forward.
  bool ListensForOtherCopies() const;

  // "連線", "中斷", "結束", and the tray's "還原".
  QAction* acConnect;
  QAction* acDisconnect;
  QAction* acQuit;
  QAction* restoreAction;

 protected:
  // The close box hides the window (to the tray); only Quit ends the program.
  void closeEvent(QCloseEvent* event) override;

 private:
  void MakeModel();
  // The window's own controls, as the main form's description has them.
  DescribedControls MakeControls();
  void MakePages();
  void BindActions(const DescribedControls& controls);
  void BuildTray();
  // The model's changes, its port notices and the status line's period.
  void FollowModel();
  void Quit();
  void Restore();
  // The model's state: what is enabled and the line under the pages, fitted.
  void Refresh();
  void PageShown(int index);

  Setup setup_;
  Dialogs& dialogs_;
  WindowMessages messages_;
  ModelDialogs modelDialogs_;
  std::unique_ptr<MainFormModel> model_;
  QTabWidget* pages_;
  DatabasePage* databasePage_;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QLabel* statusLine_;
  RunningCopyDoor* runningCopyDoor_ = nullptr;
};

// The text as the label can show it whole: as it is when it fits wrapped,
// otherwise each of its lines that fit the label's height, cut with an ellipsis.
QString FitToLabel(const QLabel& label, const QString& text);

// Tahoma at 13 pixels where installed, otherwise a font with the Chinese glyphs.
QFont WindowFont();

}  // namespace zqx::window
