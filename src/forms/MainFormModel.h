#pragma once
// The main form: the program's state, its six pages, the start-up sequence
// and the page it ends on, Connect, Disconnect and Quit with what each
// enables, the line under the pages, and the end of the session. A window
// shows it; everything here runs on the window's thread.

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/AboutPageModel.h"
#include "forms/ComparePageModel.h"
#include "forms/ConnectPageModel.h"
#include "forms/DayCountFile.h"
#include "forms/DatabasePageModel.h"
#include "forms/FormDescriptions.h"
#include "forms/LineFailureBox.h"
#include "forms/MessagePageModel.h"
#include "forms/ModelChange.h"
#include "bridge/Bridge.h"
#include "forms/ScanStatus.h"
#include "forms/UserDialogs.h"
#include "forms/WritePageModel.h"

namespace zqx {

// The names of the window's single-instance locks: one copy per user
// session, and one per program folder.
std::vector<std::string> WindowInstanceLocks(const std::string& programDirectory);

class MainFormModel : public ModelChange {
 public:
  struct Setup {
    std::string programDirectory;  // narrow, with a trailing separator
    std::string title;             // the application title (UTF-8)
    // Names of the single-instance locks (the session's and the folder's).
    std::vector<std::string> instanceLocks;
    Bridge::PortLister listPorts;  // none: the ports present on this machine
    // Runs a task on the window's thread later (through its event loop).
    QueuedHandOver::Post post;
  };

  MainFormModel(Setup setup, MessageSink& messages, UserDialogs& dialogs);
  ~MainFormModel();
  MainFormModel(const MainFormModel&) = delete;
  MainFormModel& operator=(const MainFormModel&) = delete;

  // FormCreate: the start-up sequence; the pages load what it got, and the
  // form ends on page "連接" (on page "比對", with its show handler run, when
  // a step failed). Refused, or ending meanwhile: nothing is loaded. With
  // "啟動時自動連線" on and every step done, Connect is posted to run once
  // the window's event loop runs (its boxes then have a window to stand on).
  Bridge::StartUp Start();

  Page CurrentPage() const { return page_; }
  // The user chose a page: its show handler runs. True when the view then
  // gives the kind tree the keyboard focus (page "資料庫", while enabled).
  bool ShowPage(Page page);
  // The hidden form is shown again: the current page's show handler runs as
  // when it is chosen; true as for ShowPage.
  bool ShownAgain() { return ShowPage(page_); }
  // "還原" (the tray's menu, or another copy knocking): the window comes to
  // the front; when it was hidden, the current page's show handler runs.
  // True when the view then gives the kind tree the keyboard focus.
  bool Restored(bool wasHidden) { return wasHidden && ShownAgain(); }

  // What the close box does: nothing more once the program is ending;
  // otherwise the window hides to the tray, or, with no tray to come back
  // from, is minimised. Only Quit ends the program.
  enum class CloseOutcome { Close, Hide, Minimise };
  CloseOutcome Closed(bool trayShown) const;

  // How often the line under the pages is shown again: records are sent and
  // the local copy answers between scans, and the line follows them.
  static constexpr int kStatusRefreshMilliseconds = 2000;

  // Linked: Connect unavailable, Disconnect available, the pages "資料庫",
  // "寫入", "比對" and "連接" disabled; idle: the other way round.
  bool ConnectEnabled() const;
  bool DisconnectEnabled() const;
  bool PageEnabled(Page page) const;

  // "連線": the port box is committed first (a failure ends here), then the
  // link is made; an error is shown. A port that names none or does not
  // open is said on the line under the pages too, until the next Connect or
  // Disconnect; until a Connect brings the link up, the line says that it
  // is not.
  void Connect();
  // "中斷": the link ends and the line under the pages is cleared.
  void Disconnect();

  // "結束": asks the question; on OK saves every option and ends the link.
  // True when the program is ending (the window closes for good); a failed
  // save is shown and the program goes on.
  bool Quit();
  std::string QuitQuestion() const;
  // The user's session ends: open dialogs close, the link ends, nothing is
  // asked or saved.
  void EndSession();
  // Quit was confirmed and saved, or the session ended.
  bool Ending() const { return ending_; }

  // The line under the pages (UTF-8, lines joined by "\n") at the local
  // time `now`: the last scan or a port notice. Today's count includes the
  // scans of earlier runs that day (kept in the program folder's
  // kDayCountFileName).
  std::string StatusText(const std::tm& now);
  // A lost or reopened port, said without a box (the tray's balloon); the
  // line under the pages changes too.
  void OnPortNotice(std::function<void(const std::string& utf8Text)> notice) {
    portNotice_ = std::move(notice);
  }

  const std::string& Title() const { return setup_.title; }
  Bridge& bridge() { return *bridge_; }
  DatabasePageModel& databasePage() { return *databasePage_; }
  WritePageModel& writePage() { return *writePage_; }
  ComparePageModel& comparePage() { return *comparePage_; }
  ConnectPageModel& connectPage() { return *connectPage_; }
  MessagePageModel& messagePage() { return *messagePage_; }
  AboutPageModel& aboutPage() { return *aboutPage_; }

 private:
  void PortNoticeArrived(PortEvent event, const std::string& utf8Text);
  void Scanned(const ScanOutcome& outcome);

  Setup setup_;
  MessageSink& messages_;
  UserDialogs& dialogs_;
  // A failed line's box, shown without holding the lines behind it.
  LineFailureBox lineFailureBox_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<ComparePageModel> comparePage_;
  std::unique_ptr<DatabasePageModel> databasePage_;
  std::unique_ptr<WritePageModel> writePage_;
  std::unique_ptr<ConnectPageModel> connectPage_;
  std::unique_ptr<MessagePageModel> messagePage_;
  std::unique_ptr<AboutPageModel> aboutPage_;
  ScanStatus scanStatus_;
  DayCountFile dayCount_{setup_.programDirectory};
  bool dayCountFailureLogged_ = false;  // once per run
  std::function<void(const std::string&)> portNotice_;
  Page page_ = Page::Database;
  bool started_ = false;
  bool ending_ = false;
};

}  // namespace zqx
