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
#include "window/Placing.h"
#include "window/RunningCopy.h"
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
      messages_(dialogs, setup_.title),
      modelDialogs_(dialogs) {
  setObjectName("Form1");
  setWindowTitle(kFormCaption);
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  setFixedSize(550, 373);
  modelDialogs_.SetParent(this);

  MainFormModel::Setup modelSetup;
  modelSetup.programDirectory = setup_.programDirectory;
  modelSetup.title = setup_.title.toStdString();
  modelSetup.instanceLocks = setup_.instanceLocks;
  modelSetup.listPorts = setup_.listPorts;
  // Received lines are handled on the main thread, through Qt's event loop.
  modelSetup.post = [this](QueuedHandOver::Task task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
  };
  model_ = std::make_unique<MainFormModel>(std::move(modelSetup), messages_, modelDialogs_);

  // Pages are made inside the page control, so that their labels are sized in the window's font.
  PageControl1 = Place(new QTabWidget, this, "PageControl1", 8, 8, 521, 305);
  databasePage_ = new DatabasePage(model_->databasePage(), PageControl1);
  writePage_ = new WritePage(model_->writePage(), PageControl1);
  comparePage_ = new ComparePage(model_->comparePage(), PageControl1);
  connectPage_ = new ConnectPage(model_->connectPage(), PageControl1);
  messagePage_ = new MessagePage(model_->messagePage(), PageControl1);
  QWidget* pages[kPageCount] = {databasePage_, writePage_, comparePage_, connectPage_, messagePage_,
                                new AboutPage(model_->aboutPage(), messages_, PageControl1)};
  for (int page = 0; page < kPageCount; ++page) {
    PageControl1->addTab(pages[page], FromUtf8(PageCaption(static_cast<Page>(page))));
  }

  acConnect = MakeAction(this, "acConnect", "連線", [this] { model_->Connect(); });
  acDisconnect = MakeAction(this, "acDisconnect", "中斷", [this] { model_->Disconnect(); });
  acQuit = MakeAction(this, "acQuit", "結束", [this] { acQuitExecute(); });
  acRcsu = MakeAction(this, "acRcsu", "還原", [this] { acRcsuExecute(); });
  BindButton(Place(new QPushButton, this, "Button1", 8, 329, 75, 25), acConnect);
  BindButton(Place(new QPushButton, this, "Button2", 89, 329, 75, 25), acDisconnect);
  BindButton(Place(new QPushButton, this, "Button7", 374, 329, 75, 25), acQuit);
  // Between "中斷" and "結束", two lines high, centred on the buttons.
  statusLabel_ = Place(new QLabel, this, "StatusLabel", 170, 322, 198, 40);
  statusLabel_->setWordWrap(true);
  statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Records are sent and the copy answers between scans: the line follows them.
  auto* statusTimer = new QTimer(this);
  connect(statusTimer, &QTimer::timeout, this, [this] { Refresh(); });
  statusTimer->start(2000);
  BuildTray();
  model_->OnChange([this] { Refresh(); });
  // A lost or reopened port is said by the tray too, without a box.
  model_->OnPortNotice([this](const std::string& text) {
    if (TrayIcon1 != nullptr) TrayIcon1->showMessage(setup_.title, FromUtf8(text));
  });
  Refresh();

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

Bridge::StartUp MainWindow::Start() {
  // The page current before the sequence ends; a failed step leaves it so.
  PageControl1->setCurrentIndex(static_cast<int>(Page::Compare));
  const Bridge::StartUp result = model_->Start();
  if (result == Bridge::StartUp::AlreadyRunning || model_->Ending()) return result;
  PageControl1->setCurrentIndex(static_cast<int>(model_->CurrentPage()));
  connect(PageControl1, &QTabWidget::currentChanged, this, &MainWindow::PageShown);
  if (!setup_.runningCopyName.isEmpty() && model_->bridge().HoldsInstanceLocks()) {
    runningCopyDoor_ = new RunningCopyDoor(setup_.runningCopyName, [this] { acRcsu->trigger(); }, this);
  }
  return result;
}

bool MainWindow::ListensForOtherCopies() const {
  return runningCopyDoor_ != nullptr && runningCopyDoor_->Open();
}

void MainWindow::PageShown(int index) {
  if (model_->ShowPage(static_cast<Page>(index))) databasePage_->FocusTree();
}

void MainWindow::Refresh() {
  acConnect->setEnabled(model_->ConnectEnabled());
  acDisconnect->setEnabled(model_->DisconnectEnabled());
  for (int page = 0; page < kPageCount; ++page) {
    PageControl1->widget(page)->setEnabled(model_->PageEnabled(static_cast<Page>(page)));
  }
  const QString text = FromUtf8(model_->StatusText(LocalNow()));
  statusLabel_->setText(FitToLabel(*statusLabel_, text));
  statusLabel_->setToolTip(text);
}

void MainWindow::acQuitExecute() {
  if (!model_->Quit()) return;
  if (TrayIcon1 != nullptr) TrayIcon1->hide();
  QCoreApplication::quit();
}

void MainWindow::EndSession() {
  model_->EndSession();
  QCoreApplication::quit();
}

void MainWindow::acRcsuExecute() {
  const bool wasHidden = isHidden();
  showNormal();
  raise();
  activateWindow();
  if (wasHidden && model_->ShownAgain()) databasePage_->FocusTree();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (model_->Ending()) {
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
