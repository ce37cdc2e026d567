#include "window/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

#include "platform/Timestamp.h"
#include "window/AboutPage.h"
#include "window/ActionButton.h"
#include "window/ComparePage.h"
#include "window/ConnectPage.h"
#include "window/DatabasePage.h"
#include "window/MessagePage.h"
#include "window/PageContext.h"
#include "window/Placing.h"
#include "window/Text.h"
#include "window/WritePage.h"

namespace zqx::window {

QFont WindowFont() {
  const QStringList installed = QFontDatabase::families();
  QString family = QApplication::font().family();
  for (const char* candidate : {"Tahoma", "Microsoft JhengHei", "Noto Sans CJK TC",
                                "WenQuanYi Micro Hei", "AR PL UMing TW"}) {
    if (installed.contains(candidate)) {
      family = candidate;
      break;
    }
  }
  QFont font(family);
  font.setPixelSize(13);
  return font;
}

QString FitToLabel(const QLabel& label, const QString& text) {
  const QFontMetrics metrics(label.font());
  const QRect room = label.contentsRect();
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, text);
  if (wrapped.width() <= room.width() && wrapped.height() <= room.height()) return text;
  // Too long even wrapped (a long scanned value has no place to wrap): each
  // line cut to the width.
  const int lines = std::max(1, room.height() / metrics.lineSpacing());
  QStringList fitted;
  for (const QString& line : text.split('\n').mid(0, lines)) {
    fitted << metrics.elidedText(line, Qt::ElideRight, room.width());
  }
  return fitted.join('\n');
}

MainWindow::MainWindow(Setup setup, Dialogs& dialogs)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                  Qt::MSWindowsFixedSizeDialogHint),
      setup_(std::move(setup)),
      dialogs_(dialogs),
      messages_(dialogs, setup_.title) {
  setObjectName("Form1");
  setWindowTitle("ZQXR415KP-LM V12.3.19");
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  setFixedSize(550, 373);

  Program::Options options;
  options.programDirectory = setup_.programDirectory;
  options.instanceLocks = setup_.instanceLocks;
  options.listPorts = setup_.listPorts;
  // Received lines are handled on the main thread, through Qt's event loop.
  options.post = [this](QueuedHandOver::Task task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
  };
  options.portNotice = [this](PortEvent event, const std::string& text) { ShowPortNotice(event, text); };
  options.scanOutcome = [this](const ScanOutcome& outcome) {
    scanStatus_.Scanned(outcome);
    ShowStatus();
  };
  program_ = std::make_unique<Program>(std::move(options), messages_);

  const PageContext context{*program_, dialogs_, messages_};
  // Pages are made inside the page control, so that their labels are sized in the window's font.
  PageControl1 = Place(new QTabWidget, this, "PageControl1", 8, 8, 521, 305);
  databasePage_ = new DatabasePage(context, PageControl1);
  writePage_ = new WritePage(context, PageControl1);
  comparePage_ = new ComparePage(context, PageControl1);
  connectPage_ = new ConnectPage(context, PageControl1);
  messagePage_ = new MessagePage(context, PageControl1);
  PageControl1->addTab(databasePage_, "資料庫");
  PageControl1->addTab(writePage_, "寫入");
  PageControl1->addTab(comparePage_, "比對");
  PageControl1->addTab(connectPage_, "連接");
  PageControl1->addTab(messagePage_, "訊息");
  PageControl1->addTab(new AboutPage(setup_.programDirectory, PageControl1), "關於");
  databasePage_->onDefined = [this](const std::string& string) {
    ChoiceBox tables = comparePage_->TableChoice();
    program_->ApplyDefinedString(string, tables);
    comparePage_->SetTableChoice(tables);
  };

  acConnect = MakeAction(this, "acConnect", "連線", [this] { acConnectExecute(); });
  acDisconnect = MakeAction(this, "acDisconnect", "中斷", [this] { acDisconnectExecute(); });
  acQuit = MakeAction(this, "acQuit", "結束", [this] { acQuitExecute(); });
  acRcsu = MakeAction(this, "acRcsu", "還原", [this] { acRcsuExecute(); });
  acDisconnect->setEnabled(false);
  BindButton(Place(new QPushButton, this, "Button1", 8, 329, 75, 25), acConnect);
  BindButton(Place(new QPushButton, this, "Button2", 89, 329, 75, 25), acDisconnect);
  BindButton(Place(new QPushButton, this, "Button7", 374, 329, 75, 25), acQuit);
  // Between "中斷" and "結束", two lines high, centred on the buttons.
  statusLabel_ = Place(new QLabel, this, "StatusLabel", 170, 322, 198, 40);
  statusLabel_->setWordWrap(true);
  statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Records are sent and the copy answers between scans: the line follows them.
  auto* statusTimer = new QTimer(this);
  connect(statusTimer, &QTimer::timeout, this, [this] { ShowStatus(); });
  statusTimer->start(2000);
  BuildTray();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().topLeft());
  }
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { EndSession(); });
}

MainWindow::~MainWindow() = default;

// Made whether or not a tray is there now: a tray that appears later shows it.
void MainWindow::BuildTray() {
  TrayIcon1 = new QSystemTrayIcon(ProgramIcon(), this);
  TrayIcon1->setObjectName("TrayIcon1");
  TrayIcon1->setToolTip(setup_.title);
  auto* menu = new QMenu(this);
  menu->setObjectName("PopupMenu1");
  menu->addAction(acRcsu);
  menu->addSeparator();
  menu->addAction(acQuit);
  TrayIcon1->setContextMenu(menu);
  TrayIcon1->show();
}

Program::StartUp MainWindow::Start() {
  // The page current before the sequence ends; a failed step leaves it so.
  PageControl1->setCurrentIndex(kComparePage);
  const Program::StartUp result = program_->Start();
  // Refused, or the session ended while a start-up box was open: nothing more to show.
  if (result == Program::StartUp::AlreadyRunning || ending_) return result;

  writePage_->LoadFromSettings();
  comparePage_->LoadFromSettings();
  messagePage_->LoadFromSettings();
  if (program_->KindLoaded()) databasePage_->LoadFromSettings();
  if (program_->PortsListed()) connectPage_->FillPortList();
  if (result == Program::StartUp::Ready) {
    PageControl1->setCurrentIndex(kConnectPage);
  } else {
    PageShown(kComparePage);
  }
  connect(PageControl1, &QTabWidget::currentChanged, this, &MainWindow::PageShown);
  return result;
}

void MainWindow::PageShown(int index) {
  if (index == kDatabasePage) databasePage_->Shown();
  if (index == kComparePage) comparePage_->Shown();
}

void MainWindow::acConnectExecute() {
  if (!connectPage_->CommitPortName()) return;
  Guarded(messages_, [this] { program_->deviceLink().Connect(); });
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
  acConnect->setEnabled(!linked);
  for (int page : {kDatabasePage, kConnectPage, kWritePage, kComparePage}) {
    PageControl1->widget(page)->setEnabled(!linked);
  }
  acDisconnect->setEnabled(linked);
}

void MainWindow::ShowPortNotice(PortEvent event, const std::string& utf8Text) {
  scanStatus_.PortNotice(event, utf8Text);
  ShowStatus();
  if (TrayIcon1 != nullptr) TrayIcon1->showMessage(setup_.title, FromUtf8(utf8Text));
}

void MainWindow::ShowStatus() {
  scanStatus_.Services(program_->status().Snapshot());
  const QString text = FromUtf8(scanStatus_.Text(LocalNow()));
  statusLabel_->setText(FitToLabel(*statusLabel_, text));
  statusLabel_->setToolTip(text);
}

void MainWindow::acQuitExecute() {
  if (!dialogs_.Confirm(setup_.title, "確定要離開" + setup_.title + "嗎？")) return;
  bool saved = false;
  Guarded(messages_, [this, &saved] {
    program_->SaveAndEndLink();
    saved = true;
  });
  ShowLinkState();
  if (!saved) return;
  ending_ = true;
  if (TrayIcon1 != nullptr) TrayIcon1->hide();
  QCoreApplication::quit();
}

void MainWindow::EndSession() {
  ending_ = true;
  // A box open now (a start-up message, a line's box) would hold the end.
  dialogs_.CloseAll();
  program_->deviceLink().Disconnect();
  QCoreApplication::quit();
}

void MainWindow::acRcsuExecute() {
  const bool wasHidden = isHidden();
  showNormal();
  raise();
  activateWindow();
  // Shown again: the current page's show handler runs as when it is chosen.
  if (wasHidden) PageShown(PageControl1->currentIndex());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (ending_) {
    event->accept();
    return;
  }
  event->ignore();
  // Without a tray there would be no way back from hiding: minimise instead.
  // Whether there is one is asked now, as the tray's host may have gone.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
  } else {
    showMinimized();
  }
}

}  // namespace zqx::window
