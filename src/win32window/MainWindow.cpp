#include "win32window/MainWindow.h"

#include <commctrl.h>

#include "platform/Timestamp.h"
#include "win32window/AboutPage.h"
#include "win32window/ComparePage.h"
#include "win32window/ConnectPage.h"
#include "win32window/DatabasePage.h"
#include "win32window/MessagePage.h"
#include "win32window/ProgramPicture.h"
#include "win32window/Tray.h"
#include "win32window/WritePage.h"
#include "win32window/Wide.h"

namespace zqx::win32 {
namespace {

constexpr UINT kRunPosted = WM_APP + 2;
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
  Create(L"ZqxMainWindow", kExStyle, kStyle, nullptr, work.left, work.top, frame.right - frame.left,
         frame.bottom - frame.top, L"ZQXR415KP-LM V12.3.19");
  HWND self = Handle();
  SetName(self, "Form1");
  // The window may have come up at another DPI than the system's.
  if (const int dpi = static_cast<int>(GetDpiForWindow(self)); dpi != layout_.Dpi()) layout_.SetDpi(dpi);
  icon_ = MakeProgramIcon(GetSystemMetricsForDpi(SM_CXICON, static_cast<UINT>(layout_.Dpi())));
  smallIcon_ = MakeProgramIcon(GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(layout_.Dpi())));
  SendMessageW(self, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(self, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  Program::Options options;
  options.programDirectory = setup_.programDirectory;
  options.instanceLocks = setup_.instanceLocks;
  options.listPorts = setup_.listPorts;
  options.post = [this](QueuedHandOver::Task task) { Post(std::move(task)); };
  options.portNotice = [this](PortEvent event, const std::string& text) { ShowPortNotice(event, text); };
  options.scanOutcome = [this](const ScanOutcome& outcome) {
    scanStatus_.Scanned(outcome);
    ShowStatus();
  };
  program_ = std::make_unique<Program>(std::move(options), messages_);

  PageControl1 = layout_.Make(self, WC_TABCONTROLW, "PageControl1", L"", WS_CLIPSIBLINGS | WS_TABSTOP, 8, 8,
                              521, 305);
  const wchar_t* captions[] = {L"資料庫", L"寫入", L"比對", L"連接", L"訊息", L"關於"};
  for (int i = 0; i < kPageCount; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(captions[i]);
    SendMessageW(PageControl1, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  const PageContext context{*program_, dialogs_, messages_, layout_};
  databasePage_ = std::make_unique<DatabasePage>(context, self);
  writePage_ = std::make_unique<WritePage>(context, self);
  comparePage_ = std::make_unique<ComparePage>(context, self);
  connectPage_ = std::make_unique<ConnectPage>(context, self);
  messagePage_ = std::make_unique<MessagePage>(context, self);
  aboutPage_ = std::make_unique<AboutPage>(context, self, setup_.programDirectory);
  pages_[kDatabasePage] = databasePage_.get();
  pages_[kWritePage] = writePage_.get();
  pages_[kComparePage] = comparePage_.get();
  pages_[kConnectPage] = connectPage_.get();
  pages_[kMessagePage] = messagePage_.get();
  pages_[kAboutPage] = aboutPage_.get();
  PlacePages();
  databasePage_->onDefined = [this](const std::string& string) {
    ChoiceBox tables = comparePage_->TableChoice();
    program_->ApplyDefinedString(string, tables);
    comparePage_->SetTableChoice(tables);
  };
  OnNotify(PageControl1, [this](NMHDR& header) -> LRESULT {
    if (header.code == TCN_SELCHANGE) ShowPage(CurrentPage());
    return 0;
  });

  Button1 = layout_.Make(self, WC_BUTTONW, "Button1", L"連線", BS_PUSHBUTTON | WS_TABSTOP, 8, 329, 75, 25);
  Button2 = layout_.Make(self, WC_BUTTONW, "Button2", L"中斷", BS_PUSHBUTTON | WS_TABSTOP, 89, 329, 75, 25);
  HWND Button7 = layout_.Make(self, WC_BUTTONW, "Button7", L"結束", BS_PUSHBUTTON | WS_TABSTOP, 374, 329, 75, 25);
  EnableWindow(Button2, FALSE);
  // Between "中斷" and "結束", two lines high, centred on the buttons.
  statusLabel_ = layout_.Make(self, WC_STATICW, "StatusLabel", L"", SS_LEFT | SS_NOPREFIX, 170, 322, 198, 40);
  auto click = [](std::function<void()> handler) {
    return [handler = std::move(handler)](UINT code) {
      if (code == BN_CLICKED) handler();
    };
  };
  OnCommand(Button1, click([this] { acConnectExecute(); }));
  OnCommand(Button2, click([this] { acDisconnectExecute(); }));
  OnCommand(Button7, click([this] { acQuitExecute(); }));
  OnMenu(kRestoreCommand, [this] { acRcsuExecute(); });
  OnMenu(kQuitCommand, [this] { acQuitExecute(); });

  TrayIcon1 = std::make_unique<Tray>(self, smallIcon_, setup_.title);
  TrayIcon1->Add();
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
}

MainWindow::~MainWindow() {
  TrayIcon1.reset();
  // The reader stops before the window and the pages go.
  program_->deviceLink().Disconnect();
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

// The page becomes the current one and visible; its show handler runs.
void MainWindow::ShowPage(int index) {
  SendMessageW(PageControl1, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  for (int i = 0; i < kPageCount; ++i) ShowWindow(pages_[i]->Handle(), i == index ? SW_SHOW : SW_HIDE);
  PageShown(index);
}

void MainWindow::PageShown(int index) {
  if (index == kDatabasePage) databasePage_->Shown();
  if (index == kComparePage) comparePage_->Shown();
}

Program::StartUp MainWindow::Start() {
  // The page current before the sequence ends; a failed step leaves it so.
  SendMessageW(PageControl1, TCM_SETCURSEL, kComparePage, 0);
  for (int i = 0; i < kPageCount; ++i) ShowWindow(pages_[i]->Handle(), i == kComparePage ? SW_SHOW : SW_HIDE);
  const Program::StartUp result = program_->Start();
  // Refused, or the session ended while a start-up box was open: nothing more to show.
  if (result == Program::StartUp::AlreadyRunning || ending_) return result;

  writePage_->LoadFromSettings();
  comparePage_->LoadFromSettings();
  messagePage_->LoadFromSettings();
  if (program_->KindLoaded()) databasePage_->LoadFromSettings();
  if (program_->PortsListed()) connectPage_->FillPortList();
  if (result == Program::StartUp::Ready) {
    SendMessageW(PageControl1, TCM_SETCURSEL, kConnectPage, 0);
    for (int i = 0; i < kPageCount; ++i) ShowWindow(pages_[i]->Handle(), i == kConnectPage ? SW_SHOW : SW_HIDE);
  } else {
    Run([this] { PageShown(kComparePage); });
  }
  return result;
}

void MainWindow::acConnectExecute() {
  if (!connectPage_->CommitPortName()) return;
  Run([this] { program_->deviceLink().Connect(); });
  ShowLinkState();
}

void MainWindow::acDisconnectExecute() {
  program_->deviceLink().Disconnect();
  ShowLinkState();
  scanStatus_.Clear();
  ShowStatus();
}

// Linked: Connect unavailable, Disconnect available, and the pages "資料庫",
// "連接", "寫入" and "比對" disabled; idle: the other way round.
void MainWindow::ShowLinkState() {
  const bool linked = program_->deviceLink().IsLinked();
  EnableWindow(Button1, !linked);
  for (int page : {kDatabasePage, kConnectPage, kWritePage, kComparePage}) {
    EnableTree(pages_[page]->Handle(), !linked);
  }
  EnableWindow(Button2, linked);
}

void MainWindow::ShowPortNotice(PortEvent event, const std::string& utf8Text) {
  scanStatus_.PortNotice(event, utf8Text);
  ShowStatus();
  TrayIcon1->Notify(setup_.title, Wide(utf8Text));
}

void MainWindow::ShowStatus() { SetText(statusLabel_, Wide(scanStatus_.Text(LocalNow()))); }

void MainWindow::acQuitExecute() {
  if (!dialogs_.Confirm(setup_.title, L"確定要離開" + setup_.title + L"嗎？")) return;
  bool saved = false;
  Run([this, &saved] {
    program_->SaveAndEndLink();
    saved = true;
  });
  ShowLinkState();
  if (!saved) return;
  ending_ = true;
  TrayIcon1->Remove();
  ShowWindow(Handle(), SW_HIDE);
  PostQuitMessage(0);
}

void MainWindow::EndSession() {
  ending_ = true;
  // A box open now (a start-up message, a line's box) would hold the end.
  dialogs_.CloseAll();
  program_->deviceLink().Disconnect();
  TrayIcon1->Remove();
  PostQuitMessage(0);
}

void MainWindow::acRcsuExecute() {
  HWND self = Handle();
  const bool wasHidden = !IsWindowVisible(self);
  ShowWindow(self, IsIconic(self) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(self);
  // Shown again: the current page's show handler runs as when it is chosen.
  if (wasHidden) PageShown(CurrentPage());
}

// The close box hides the window to the tray; only Quit ends the program.
// Without a tray there would be no way back from hiding: it minimises instead.
void MainWindow::Close() {
  if (ending_) return;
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
    case kTrayMessage:
      if (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_CONTEXTMENU) TrayIcon1->OpenMenu();
      return 0;
    case WM_DPICHANGED: {
      layout_.SetDpi(HIWORD(wParam));
      const auto& suggested = *reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      PlacePages();
      return 0;
    }
    default:
      if (taskbarCreated_ != 0 && message == taskbarCreated_ && !ending_) TrayIcon1->Add();
      return std::nullopt;
  }
}

}  // namespace zqx::win32
