#pragma once
// The main window (TForm1): six pages, the Connect, Disconnect and Quit
// buttons, the status line, the tray icon with its menu, hiding on close,
// quitting with a question, the end of the session, and the start-up
// sequence on the program's state.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "forms/MainFormModel.h"
#include "win32window/Controls.h"
#include "win32window/DescribedControls.h"
#include "win32window/Dialogs.h"
#include "win32window/Target.h"
#include "win32window/WindowMessages.h"

namespace zqx::win32 {

// The main window's class name: the refused copy finds the running one by it.
inline constexpr wchar_t kMainWindowClass[] = L"ZqxMainWindow";

class AboutPage;
class ComparePage;
class ConnectPage;
class DatabasePage;
class MessagePage;
class Panel;
class Tray;
class WritePage;

class MainWindow : public Target {
 public:
  struct Setup {
    std::string programDirectory;  // narrow, with a trailing separator
    std::wstring title;            // the application title
    // Names of the single-instance locks (the session's and the folder's).
    std::vector<std::string> instanceLocks;
    Bridge::PortLister listPorts;  // none: the ports present on this machine
  };

  MainWindow(Setup setup, Dialogs& dialogs);
  ~MainWindow() override;

  // FormCreate: the start-up sequence, ending on page "連接" (on page "比對",
  // with its show handler run, when a step failed). The window stays hidden.
  Bridge::StartUp Start();

  // The end of the user's session: open boxes close, the link ends, nothing
  // is asked or saved, and the message loop ends.
  void EndSession();

  MainFormModel& form() { return *form_; }
  AboutPage& aboutPage() { return *aboutPage_; }
  // Quit was confirmed and saved, or the session ended: the program is ending.
  bool Ending() const { return form_->Ending(); }
  bool TrayShown() const;
  // The page the page control shows.
  int CurrentPage() const;

 private:
  std::optional<LRESULT> Message(UINT message, WPARAM wParam, LPARAM lParam) override;
  void MakeWindow();
  void MakeModel();
  void MakePages(const PageContext& context);
  void BindCommands();
  void PlacePages();
  // The user chose a page, or the window was shown again on it.
  void PageShown(int index);
  void Quit();
  void Restore();
  // The close box, as the form says.
  void Close();
  // The page, what is enabled and the line under the pages, as the form has them.
  void Refresh();
  // Received lines are handled on the main thread: posted tasks run here.
  void Post(std::function<void()> task);
  void RunPosted();

  Setup setup_;
  Dialogs& dialogs_;
  WindowMessages messages_;
  Layout layout_;
  // Before form_: its workers may post while it is destroyed.
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  std::unique_ptr<MainFormModel> form_;
  std::unique_ptr<DescribedControls> controls_;
  HWND pageTabs_ = nullptr;
  HWND connectButton_ = nullptr;
  HWND disconnectButton_ = nullptr;
  HWND statusLine_ = nullptr;
  std::unique_ptr<DatabasePage> databasePage_;
  std::unique_ptr<WritePage> writePage_;
  std::unique_ptr<ComparePage> comparePage_;
  std::unique_ptr<ConnectPage> connectPage_;
  std::unique_ptr<MessagePage> messagePage_;
  std::unique_ptr<AboutPage> aboutPage_;
  Panel* pages_[kPageCount] = {};
  int shownPage_ = -1;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::unique_ptr<Tray> trayIcon_;
  UINT taskbarCreated_ = 0;
};

}  // namespace zqx::win32
