/*
 * Runs the main window: it creates the window, the form model, the controls and the pages, then
 * carries events between them. Clicks, tab changes and menu commands call the form model, and its
 * change callback or a timer runs Refresh, which brings tabs, enabled states and the status line
 * in step with it. Tasks from other threads wait in a locked queue until a posted message runs
 * them on the window's thread. The model decides whether to quit, hide or minimise; this code
 * carries that out on the window and the tray icon.
 */
#include "win32window/MainWindow.h"

#include <commctrl.h>

#include "forms/ControlNames.h"
#include "platform/Timestamp.h"
#include "win32window/AboutPage.h"
#include "win32window/ComparePage.h"
#include "win32window/ConnectPage.h"
#include "win32window/DatabasePage.h"
#include "win32window/MessagePage.h"
#include "win32window/Panel.h"
#include "win32window/ProgramPicture.h"
#include "win32window/Tray.h"
#include "win32window/WritePage.h"
#include "win32window/Wide.h"

namespace zqx::win32 {
namespace {

namespace names = control_names::main_form;

constexpr UINT kRunPosted = WM_APP + 2;
constexpr UINT_PTR kStatusTimer = 1;
// No sizing border and no maximise box, so the user can't resize the window; without WS_VISIBLE it
// is created hidden.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT lets the dialog manager's Tab key handling go into child windows.
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

int SystemDpi() { return static_cast<int>(GetDpiForSystem()); }

}  // namespace

// The order matters: the controls and pages need the window's handle, the pages need the form's
// page models, and Refresh uses the controls, the pages and the form. The change callback and the
// timer are therefore set up last.
MainWindow::MainWindow(Setup setup, Dialogs& dialogs)
    : Target(messages_), setup_(std::move(setup)), dialogs_(dialogs), messages_(dialogs, setup_.title),
      layout_(SystemDpi()) {
  MakeWindow();
  MakeModel();
  const PageContext context{layout_, messages_};
  controls_ = std::make_unique<DescribedControls>(context, *this, MainFormDescription());
  pageTabs_ = (*controls_)[names::kPages];
  connectButton_ = (*controls_)[names::kConnectButton];
  disconnectButton_ = (*controls_)[names::kDisconnectButton];
  statusLine_ = (*controls_)[names::kStatusLine];
  EnableWindow(disconnectButton_, FALSE);
  MakePages(context);
  BindCommands();
  trayIcon_ = std::make_unique<Tray>(Handle(), smallIcon_, setup_.title);
  trayIcon_->Add();
  // The shell broadcasts this message when the taskbar is created anew, for example after Explorer
  // restarts; tray icons are lost then and have to be added again.
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  form_->OnPortNotice([this](const std::string& text) { trayIcon_->Notify(setup_.title, Wide(text)); });
  form_->OnChange([this] { Refresh(); });
  Refresh();
  // The status text is worked out from the current time, so it has to be refreshed even when the
  // model reports no change.
  SetTimer(Handle(), kStatusTimer, MainFormModel::kStatusRefreshMilliseconds, nullptr);
}

// At the top left of the screen's work area; sized for its client area; the program's icons.
void MainWindow::MakeWindow() {
  const FormDescription& form = MainFormDescription();
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The description gives the client area, and the frame is added around its scaled size. At 144
  // DPI a form width of 600 scales to 900 pixels before borders are added.
  RECT frame{0, 0, layout_.Scale(form.width), layout_.Scale(form.height)};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, static_cast<UINT>(layout_.Dpi()));
  Create(kMainWindowClass, kExStyle, kStyle, nullptr, work.left, work.top, frame.right - frame.left,
         frame.bottom - frame.top, Wide(form.caption));
  HWND self = Handle();
  SetName(self, form.name.data());
  // The window may have come up at another DPI than the system's.
  if (const int dpi = static_cast<int>(GetDpiForWindow(self)); dpi != layout_.Dpi()) layout_.SetDpi(dpi);
  // The icons are made after the DPI is settled, so that their sizes suit the monitor the window
  // is on.
  icon_ = MakeProgramIcon(GetSystemMetricsForDpi(SM_CXICON, static_cast<UINT>(layout_.Dpi())));
  smallIcon_ = MakeProgramIcon(GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(layout_.Dpi())));
  SendMessageW(self, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(self, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

// The lock names and the port lister are copied from setup_, which stays whole because its title
// is needed later for the tray.
void MainWindow::MakeModel() {
  MainFormModel::Setup model;
  model.programDirectory = setup_.programDirectory;
  model.title = Utf8(setup_.title);
  model.instanceLocks = setup_.instanceLocks;
  model.listPorts = setup_.listPorts;
  // Received lines are handled on the window's thread, through its messages.
  model.post = [this](QueuedHandOver::Task task) { Post(std::move(task)); };
  form_ = std::make_unique<MainFormModel>(std::move(model), messages_, dialogs_);
}

// Tabs are inserted at the numeric value of Page, and pages_ is indexed by the same value, so tab
// index, Page and pages_ must agree. A new page needs an entry here, or PlacePages and Refresh
// would meet a null pointer.
void MainWindow::MakePages(const PageContext& context) {
  for (int i = 0; i < kPageCount; ++i) {
    const std::wstring caption = Wide(PageCaption(static_cast<Page>(i)));
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption.c_str());
    SendMessageW(pageTabs_, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  HWND self = Handle();
  // The pages are children of the main window and siblings of the tab control, not its children.
  databasePage_ = std::make_unique<DatabasePage>(context, self, form_->databasePage());
  writePage_ = std::make_unique<WritePage>(context, self, form_->writePage());
  comparePage_ = std::make_unique<ComparePage>(context, self, form_->comparePage());
  connectPage_ = std::make_unique<ConnectPage>(context, self, form_->connectPage());
  messagePage_ = std::make_unique<MessagePage>(context, self, form_->messagePage());
  aboutPage_ = std::make_unique<AboutPage>(context, self, form_->aboutPage());
  pages_[static_cast<int>(Page::Database)] = databasePage_.get();
  pages_[static_cast<int>(Page::Write)] = writePage_.get();
  pages_[static_cast<int>(Page::Compare)] = comparePage_.get();
  pages_[static_cast<int>(Page::Connect)] = connectPage_.get();
  pages_[static_cast<int>(Page::Message)] = messagePage_.get();
  pages_[static_cast<int>(Page::About)] = aboutPage_.get();
  PlacePages();
}

void MainWindow::BindCommands() {
  // The tab control sends TCN_SELCHANGE when the user changes the tab, but not for TCM_SETCURSEL,
  // so Refresh can set the tab without coming back here.
  OnNotify(pageTabs_, [this](NMHDR& header) -> LRESULT {
    if (header.code == TCN_SELCHANGE) PageShown(CurrentPage());
    return 0;
  });
  controls_->OnClick(names::kConnectButton, [this] { form_->Connect(); });
  controls_->OnClick(names::kDisconnectButton, [this] { form_->Disconnect(); });
  controls_->OnClick(names::kQuitButton, [this] { Quit(); });
  OnMenu(kRestoreCommand, [this] { Restore(); });
  OnMenu(kQuitCommand, [this] { Quit(); });
  // Enter, as the dialog manager reports it.
  OnMenu(IDOK, [this] { connectPage_->EnterPressed(GetFocus()); });
}

MainWindow::~MainWindow() {
  // The tray icon goes first because it was given smallIcon_, which is destroyed below.
  trayIcon_.reset();
  // The reader stops before the window and the pages go.
  form_->bridge().deviceLink().Disconnect();
  if (icon_ != nullptr) DestroyIcon(icon_);
  if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
}

bool MainWindow::TrayShown() const { return trayIcon_->Shown(); }

int MainWindow::CurrentPage() const { return static_cast<int>(SendMessageW(pageTabs_, TCM_GETCURSEL, 0, 0)); }

// The pages fill the page control's display area.
void MainWindow::PlacePages() {
  // The tab control's rectangle is in screen coordinates and is mapped to this window's client
  // area first. TCM_ADJUSTRECT with FALSE then shrinks it to the part below the tabs. HWND_TOP
  // puts the pages in front of the tab control, which covers the same area.
  RECT area{};
  GetWindowRect(pageTabs_, &area);
  MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&area), 2);
  SendMessageW(pageTabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  for (Panel* page : pages_) {
    SetWindowPos(page->Handle(), HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOACTIVATE);
  }
}

// The model takes the new page and answers whether the database tree should get the focus.
void MainWindow::PageShown(int index) {
  if (form_->ShowPage(static_cast<Page>(index))) databasePage_->FocusTree();
}

Bridge::StartUp MainWindow::Start() { return form_->Start(); }

void MainWindow::Refresh() {
  const int page = static_cast<int>(form_->CurrentPage());
  if (CurrentPage() != page) SendMessageW(pageTabs_, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  // shownPage_ starts at -1, so the first call shows one page and hides the others. Later calls
  // leave visibility alone until the page changes, which spares needless work on each timer tick.
  if (shownPage_ != page) {
    for (int i = 0; i < kPageCount; ++i) ShowWindow(pages_[i]->Handle(), i == page ? SW_SHOW : SW_HIDE);
    shownPage_ = page;
  }
  EnableWindow(connectButton_, form_->ConnectEnabled());
  EnableWindow(disconnectButton_, form_->DisconnectEnabled());
  for (int i = 0; i < kPageCount; ++i) {
    const bool enabled = form_->PageEnabled(static_cast<Page>(i));
    // EnableTree sets every window under the page, so it runs only when the page's own state
    // differs. Run on every tick, it would overwrite the state of single controls.
    if ((IsWindowEnabled(pages_[i]->Handle()) != FALSE) != enabled) EnableTree(pages_[i]->Handle(), enabled);
  }
  const std::wstring status = Wide(form_->StatusText(LocalNow()));
  ShowText(statusLine_, status);
  SetToolTip(statusLine_, status);
}

// A refusal from the model leaves everything as it was. Otherwise the icon and the window
// disappear first, and the message loop ends when it reaches the quit message.
void MainWindow::Quit() {
  if (!form_->Quit()) return;
  trayIcon_->Remove();
  ShowWindow(Handle(), SW_HIDE);
  PostQuitMessage(0);
}

void MainWindow::EndSession() {
  form_->EndSession();
  trayIcon_->Remove();
  PostQuitMessage(0);
}

void MainWindow::Restore() {
  HWND self = Handle();
  // Visibility is read before ShowWindow changes it, because the model is told whether the window
  // had been hidden. A minimised window counts as visible here and needs SW_RESTORE, as SW_SHOW
  // would leave it minimised.
  const bool wasHidden = !IsWindowVisible(self);
  ShowWindow(self, IsIconic(self) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(self);
  if (form_->Restored(wasHidden)) databasePage_->FocusTree();
}

void MainWindow::Close() {
  // The model is told whether the tray icon is there, since a hidden window is brought back from
  // its menu.
  switch (form_->Closed(trayIcon_->Shown())) {
    case MainFormModel::CloseOutcome::Close:
      return;
    case MainFormModel::CloseOutcome::Hide:
      ShowWindow(Handle(), SW_HIDE);
      return;
    case MainFormModel::CloseOutcome::Minimise:
      ShowWindow(Handle(), SW_MINIMIZE);
      return;
  }
}

// May be called from any thread. The task is queued before the message is posted, so the message
// finds it there.
void MainWindow::Post(std::function<void()> task) {
  {
    const std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
  }
  PostMessageW(Handle(), kRunPosted, 0, 0);
}

// Takes one task per message, in the order they were posted. The lock is released before the task
// runs: the mutex is not recursive, so a task that calls Post would otherwise deadlock, and other
// threads would wait for as long as it ran.
void MainWindow::RunPosted() {
  std::function<void()> task;
  {
    const std::lock_guard lock(postedMutex_);
    if (posted_.empty()) return;
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  Run(task);
}

std::optional<LRESULT> MainWindow::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // Windows sends FALSE here when the end of the session was called off, and the program then
      // carries on.
      if (wParam != FALSE) EndSession();
      return 0;
    case kRunPosted:
      RunPosted();
      return 0;
    case WM_TIMER:
      if (wParam != kStatusTimer) return std::nullopt;
      Refresh();
      return 0;
    case kTrayMessage:
      if (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_CONTEXTMENU) trayIcon_->OpenMenu();
      return 0;
    case WM_DPICHANGED: {
      // The high word is the new DPI, such as 144 for 150 percent. The layout comes first because
      // PlacePages measures the tab control, which has to be at its new size by then.
      layout_.SetDpi(HIWORD(wParam));
      connectPage_->FollowDpi();
      const auto& suggested = *reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      PlacePages();
      return 0;
    }
    default:
      // The number is registered at run time, so it can't be a case label. It stays 0 until the
      // constructor has made the form and the tray icon, which guards both pointers against early
      // messages. Once the program is ending, the removed icon must not come back.
      if (taskbarCreated_ != 0 && message == taskbarCreated_ && !form_->Ending()) trayIcon_->Add();
      return std::nullopt;
  }
}

}  // namespace zqx::win32
