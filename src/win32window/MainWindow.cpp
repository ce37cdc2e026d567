#include "win32window/MainWindow.h"

#include <commctrl.h>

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

constexpr UINT kRunPosted = WM_APP + 2;
constexpr UINT_PTR kStatusTimer = 1;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
constexpr int kClientWidth = 550;
constexpr int kClientHeight = 373;

int SystemDpi() { return static_cast<int>(GetDpiForSystem()); }

}  // namespace

MainWindow::MainWindow(Setup setup, Dialogs& dialogs)
    : Target(messages_), setup_(std::move(setup)), dialogs_(dialogs), messages_(dialogs, setup_.title),
      layout_(SystemDpi()) {
  // At the top left of the screen's work area; sized for its client area.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT frame{0, 0, layout_.Scale(kClientWidth), layout_.Scale(kClientHeight)};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, static_cast<UINT>(layout_.Dpi()));
  Create(kMainWindowClass, kExStyle, kStyle, nullptr, work.left, work.top, frame.right - frame.left,
         frame.bottom - frame.top, Wide(kFormCaption));
  HWND self = Handle();
  SetName(self, "Form1");
  // The window may have come up at another DPI than the system's.
  if (const int dpi = static_cast<int>(GetDpiForWindow(self)); dpi != layout_.Dpi()) layout_.SetDpi(dpi);
  icon_ = MakeProgramIcon(GetSystemMetricsForDpi(SM_CXICON, static_cast<UINT>(layout_.Dpi())));
  smallIcon_ = MakeProgramIcon(GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(layout_.Dpi())));
  SendMessageW(self, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(self, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  MainFormModel::Setup model;
  model.programDirectory = setup_.programDirectory;
  model.title = Utf8(setup_.title);
  model.instanceLocks = setup_.instanceLocks;
  model.listPorts = setup_.listPorts;
  // Received lines are handled on the window's thread, through its messages.
  model.post = [this](QueuedHandOver::Task task) { Post(std::move(task)); };
  form_ = std::make_unique<MainFormModel>(std::move(model), messages_, dialogs_);

  PageControl1 = layout_.Make(self, WC_TABCONTROLW, "PageControl1", L"", WS_CLIPSIBLINGS | WS_TABSTOP, 8, 8,
                              521, 305);
  for (int i = 0; i < kPageCount; ++i) {
    const std::wstring caption = Wide(PageCaption(static_cast<Page>(i)));
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption.c_str());
    SendMessageW(PageControl1, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  const PageContext context{layout_, messages_};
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
  OnNotify(PageControl1, [this](NMHDR& header) -> LRESULT {
    if (header.code == TCN_SELCHANGE) PageShown(CurrentPage());
    return 0;
  });

  Button1 = layout_.Make(self, WC_BUTTONW, "Button1", L"連線", BS_PUSHBUTTON | WS_TABSTOP, 8, 329, 75, 25);
  Button2 = layout_.Make(self, WC_BUTTONW, "Button2", L"中斷", BS_PUSHBUTTON | WS_TABSTOP, 89, 329, 75, 25);
  HWND Button7 = layout_.Make(self, WC_BUTTONW, "Button7", L"結束", BS_PUSHBUTTON | WS_TABSTOP, 374, 329, 75, 25);
  EnableWindow(Button2, FALSE);
  // Between "中斷" and "結束", two lines high, centred on the buttons.
  statusLabel_ =
      layout_.Make(self, WC_STATICW, "StatusLabel", L"", SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 170, 322, 198, 40);
  auto click = [](std::function<void()> handler) {
    return [handler = std::move(handler)](UINT code) {
      if (code == BN_CLICKED) handler();
    };
  };
  OnCommand(Button1, click([this] { form_->Connect(); }));
  OnCommand(Button2, click([this] { form_->Disconnect(); }));
  OnCommand(Button7, click([this] { acQuitExecute(); }));
  OnMenu(kRestoreCommand, [this] { acRcsuExecute(); });
  OnMenu(kQuitCommand, [this] { acQuitExecute(); });
  // Enter, as the dialog manager reports it.
  OnMenu(IDOK, [this] { connectPage_->EnterPressed(GetFocus()); });

  TrayIcon1 = std::make_unique<Tray>(self, smallIcon_, setup_.title);
  TrayIcon1->Add();
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  form_->OnPortNotice([this](const std::string& text) { TrayIcon1->Notify(setup_.title, Wide(text)); });
  form_->OnChange([this] { Refresh(); });
  Refresh();
  // Records are sent and the copy answers between scans: the status line follows them.
  SetTimer(Handle(), kStatusTimer, 2000, nullptr);
}

MainWindow::~MainWindow() {
  TrayIcon1.reset();
  // The reader stops before the window and the pages go.
  form_->bridge().deviceLink().Disconnect();
  if (icon_ != nullptr) DestroyIcon(icon_);
  if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
}

bool MainWindow::TrayShown() const { return TrayIcon1->Shown(); }

int MainWindow::CurrentPage() const { return static_cast<int>(SendMessageW(PageControl1, TCM_GETCURSEL, 0, 0)); }

// The pages fill the page control's display area.
void MainWindow::PlacePages() {
  RECT area{};
  GetWindowRect(PageControl1, &area);
  MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&area), 2);
  SendMessageW(PageControl1, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  for (Panel* page : pages_) {
    SetWindowPos(page->Handle(), HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOACTIVATE);
  }
}

void MainWindow::PageShown(int index) {
  if (form_->ShowPage(static_cast<Page>(index))) databasePage_->FocusTree();
}

Bridge::StartUp MainWindow::Start() { return form_->Start(); }

void MainWindow::Refresh() {
  const int page = static_cast<int>(form_->CurrentPage());
  if (CurrentPage() != page) SendMessageW(PageControl1, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  if (shownPage_ != page) {
    for (int i = 0; i < kPageCount; ++i) ShowWindow(pages_[i]->Handle(), i == page ? SW_SHOW : SW_HIDE);
    shownPage_ = page;
  }
  EnableWindow(Button1, form_->ConnectEnabled());
  EnableWindow(Button2, form_->DisconnectEnabled());
  for (int i = 0; i < kPageCount; ++i) {
    const bool enabled = form_->PageEnabled(static_cast<Page>(i));
    if ((IsWindowEnabled(pages_[i]->Handle()) != FALSE) != enabled) EnableTree(pages_[i]->Handle(), enabled);
  }
  const std::wstring status = Wide(form_->StatusText(LocalNow()));
  ShowText(statusLabel_, status);
  SetToolTip(statusLabel_, status);
}

void MainWindow::acQuitExecute() {
  if (!form_->Quit()) return;
  TrayIcon1->Remove();
  ShowWindow(Handle(), SW_HIDE);
  PostQuitMessage(0);
}

void MainWindow::EndSession() {
  form_->EndSession();
  TrayIcon1->Remove();
  PostQuitMessage(0);
}

void MainWindow::acRcsuExecute() {
  HWND self = Handle();
  const bool wasHidden = !IsWindowVisible(self);
  ShowWindow(self, IsIconic(self) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(self);
  // Shown again: the current page's show handler runs as when it is chosen.
  if (wasHidden && form_->ShownAgain()) databasePage_->FocusTree();
}

// The close box hides the window to the tray; only Quit ends the program.
// Without a tray there would be no way back from hiding: it minimises instead.
void MainWindow::Close() {
  if (form_->Ending()) return;
  ShowWindow(Handle(), TrayIcon1->Shown() ? SW_HIDE : SW_MINIMIZE);
}

void MainWindow::Post(std::function<void()> task) {
  {
    const std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
  }
  PostMessageW(Handle(), kRunPosted, 0, 0);
}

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
      if (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_CONTEXTMENU) TrayIcon1->OpenMenu();
      return 0;
    case WM_DPICHANGED: {
      layout_.SetDpi(HIWORD(wParam));
      connectPage_->FollowDpi();
      const auto& suggested = *reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      PlacePages();
      return 0;
    }
    default:
      if (taskbarCreated_ != 0 && message == taskbarCreated_ && !form_->Ending()) TrayIcon1->Add();
      return std::nullopt;
  }
}

}  // namespace zqx::win32
