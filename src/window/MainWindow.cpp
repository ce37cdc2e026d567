/*
 * Builds the main window round a MainFormModel and carries events between the two. The constructor
 * makes the model, the controls with their pages, the actions and the tray icon, and only then
 * starts to follow the model; Start runs the model's start-up sequence afterwards. Buttons, tray
 * entries, closing and the end of the session all ask the model, and the window carries out its
 * answer. Refresh brings the window up to date, both on a change notice and on a timer.
 */
#include "window/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

#include "forms/ControlNames.h"
#include "platform/Timestamp.h"
#include "window/AboutPage.h"
#include "window/ComparePage.h"
#include "window/ConnectPage.h"
#include "window/DatabasePage.h"
#include "window/MessagePage.h"
#include "window/RunningCopy.h"
#include "window/Text.h"
#include "window/WritePage.h"

namespace zqx::window {

namespace names = control_names::main_form;

QFont WindowFont() {
  const QStringList installed = QFontDatabase::families();
  QString family = QApplication::font().family();
  // The first installed candidate in this order wins; with none installed the application's own
  // family stays.
  for (const char* candidate : {"Tahoma", "Microsoft JhengHei", "Noto Sans CJK TC",
                                "WenQuanYi Micro Hei", "AR PL UMing TW"}) {
    if (installed.contains(candidate)) {
      family = candidate;
      break;
    }
  }
  QFont font(family);
  // Set in pixels because the window's size and the places of its controls are in pixels too.
  font.setPixelSize(13);
  return font;
}

QString FitToLabel(const QLabel& label, const QString& text) {
  const QFontMetrics metrics(label.font());
  const QRect room = label.contentsRect();
  // The height given is practically unlimited, so the result tells how tall the wrapped text would
  // be. A single word wider than the room shows up as excess width.
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, text);
  if (wrapped.width() <= room.width() && wrapped.height() <= room.height()) return text;
  // Too long even wrapped (a long scanned value has no place to wrap): each
  // line cut to the width.
  const int lines = std::max(1, room.height() / metrics.lineSpacing());
  QStringList fitted;
  // One output line for each line of the text, as many as fit: with a room 36 pixels high and a
  // line spacing of 16 that is 2, and later lines are dropped. The tool tip set in Refresh keeps
  // the full text.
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
  modelDialogs_.SetParent(this);
  // The order of these calls matters. The pages made in MakeControls need the model, BuildTray
  // looks up actions that BindActions completes, and the Refresh at the end of FollowModel uses
  // the actions, the pages and the status line.
  MakeModel();
  const DescribedControls controls = MakeControls();
  BindActions(controls);
  BuildTray();
  FollowModel();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().topLeft());
  }
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { EndSession(); });
}

void MainWindow::MakeModel() {
  MainFormModel::Setup modelSetup;
  modelSetup.programDirectory = setup_.programDirectory;
  modelSetup.title = setup_.title.toStdString();
  modelSetup.instanceLocks = setup_.instanceLocks;
  modelSetup.listPorts = setup_.listPorts;
  // Received lines are handled on the main thread, through Qt's event loop.
  modelSetup.post = [this](QueuedHandOver::Task task) {
    // The window is the context object, so tasks still queued when it is destroyed are dropped
    // instead of run.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
  };
  model_ = std::make_unique<MainFormModel>(std::move(modelSetup), messages_, modelDialogs_);
}

DescribedControls MainWindow::MakeControls() {
  const FormDescription& form = MainFormDescription();
  setWindowTitle(FromUtf8(std::string(form.caption)));
  setWindowIcon(ProgramIcon());
  // Must come before the controls are made, because labels without a given width are measured in
  // the font they inherit.
  setFont(WindowFont());
  setFixedSize(form.width, form.height);
  // The pages are made inside the page control as soon as it is there, so
  // that the keyboard reaches their controls before the buttons under them.
  DescribedControls controls(this, form, [this](std::string_view name, QWidget* control) {
    // This runs while the controls are still being made, so statusLine_ is not set yet when the
    // pages are built. That does no harm, as nothing calls Refresh before FollowModel.
    if (name != names::kPages) return;
    pages_ = qobject_cast<QTabWidget*>(control);
    MakePages();
  });
  statusLine_ = controls.Get<QLabel>(names::kStatusLine);
  return controls;
}

// Pages are made inside the page control, so that their labels are sized in the window's font.
void MainWindow::MakePages() {
  databasePage_ = new DatabasePage(model_->databasePage(), pages_);
  // The order must be that of the Page enumeration: the index is cast to Page for the captions
  // here, and again in Refresh, Start and PageShown.
  QWidget* pages[kPageCount] = {databasePage_,
                                new WritePage(model_->writePage(), pages_),
                                new ComparePage(model_->comparePage(), pages_),
                                new ConnectPage(model_->connectPage(), pages_),
                                new MessagePage(model_->messagePage(), pages_),
                                new AboutPage(model_->aboutPage(), messages_, pages_)};
  for (int page = 0; page < kPageCount; ++page) {
    pages_->addTab(pages[page], FromUtf8(std::string(PageCaption(static_cast<Page>(page)))));
  }
}

void MainWindow::BindActions(const DescribedControls& controls) {
  acConnect = controls.Action(names::kConnectAction);
  acDisconnect = controls.Action(names::kDisconnectAction);
  acQuit = controls.Action(names::kQuitAction);
  connect(acConnect, &QAction::triggered, this, [this] { model_->Connect(); });
  connect(acDisconnect, &QAction::triggered, this, [this] { model_->Disconnect(); });
  connect(acQuit, &QAction::triggered, this, [this] { Quit(); });
  // Restoring has no button, so its action is made here by hand. With the window as parent and an
  // object name it is found by BuildTray like the others.
  restoreAction = new QAction(this);
  restoreAction->setObjectName(FromUtf8(std::string(names::kRestoreAction)));
  connect(restoreAction, &QAction::triggered, this, [this] { Restore(); });
}

void MainWindow::FollowModel() {
  auto* statusTimer = new QTimer(this);
  connect(statusTimer, &QTimer::timeout, this, [this] { Refresh(); });
  // The status text depends on the current time as well as on the model, so it is renewed even
  // when no change is reported.
  statusTimer->start(MainFormModel::kStatusRefreshMilliseconds);
  model_->OnChange([this] { Refresh(); });
  // A lost or reopened port is said by the tray too, without a box.
  model_->OnPortNotice([this](const std::string& text) {
    if (trayIcon_ != nullptr) trayIcon_->showMessage(setup_.title, FromUtf8(text));
  });
  // Shows the right state at once instead of at the timer's first tick.
  Refresh();
}

MainWindow::~MainWindow() = default;

// Made whether or not a tray is there now: a tray that appears later shows it.
void MainWindow::BuildTray() {
  trayIcon_ = new QSystemTrayIcon(ProgramIcon(), this);
  trayIcon_->setObjectName(FromUtf8(std::string(names::kTrayIcon)));
  trayIcon_->setToolTip(setup_.title);
  auto* menu = new QMenu(this);
  menu->setObjectName(FromUtf8(std::string(names::kTrayMenu)));
  for (const MenuEntry& entry : TrayMenu()) {
    if (entry.action.empty()) {
      menu->addSeparator();
    } else {
      // Only direct children are searched, which leaves out actions belonging to the pages. Each
      // entry must name an action that exists by now, since the result is used without a test.
      QAction* action = findChild<QAction*>(FromUtf8(std::string(entry.action)), Qt::FindDirectChildrenOnly);
      // If a button is bound to the action, it takes this text too, because BindButton follows the
      // action's changes.
      action->setText(FromUtf8(std::string(entry.caption)));
      menu->addAction(action);
    }
  }
  trayIcon_->setContextMenu(menu);
  trayIcon_->show();
}

Bridge::StartUp MainWindow::Start() {
  // The page current before the sequence ends; a failed step leaves it so.
  pages_->setCurrentIndex(static_cast<int>(Page::Compare));
  const Bridge::StartUp result = model_->Start();
  // On either outcome the page signal stays unconnected and no door for other copies is opened.
  if (result == Bridge::StartUp::AlreadyRunning || model_->Ending()) return result;
  pages_->setCurrentIndex(static_cast<int>(model_->CurrentPage()));
  // Connected only after the two page changes above, so that the program's own choice of page does
  // not count as the user's.
  connect(pages_, &QTabWidget::currentChanged, this, &MainWindow::PageShown);
  // Only the copy that holds the instance locks listens, and what it hears runs the same restore
  // action as the tray.
  if (!setup_.runningCopyName.isEmpty() && model_->bridge().HoldsInstanceLocks()) {
    runningCopyDoor_ = new RunningCopyDoor(setup_.runningCopyName, [this] { restoreAction->trigger(); }, this);
  }
  return result;
}

bool MainWindow::ListensForOtherCopies() const {
  return runningCopyDoor_ != nullptr && runningCopyDoor_->Open();
}

void MainWindow::PageShown(int index) {
  // The model's answer says whether the tree should take the keyboard.
  if (model_->ShowPage(static_cast<Page>(index))) databasePage_->FocusTree();
}

void MainWindow::Refresh() {
  acConnect->setEnabled(model_->ConnectEnabled());
  acDisconnect->setEnabled(model_->DisconnectEnabled());
  for (int page = 0; page < kPageCount; ++page) {
    // Disables the contents of the page and not its tab, so the user can still turn to it.
    pages_->widget(page)->setEnabled(model_->PageEnabled(static_cast<Page>(page)));
  }
  const QString text = FromUtf8(model_->StatusText(LocalNow()));
  statusLine_->setText(FitToLabel(*statusLine_, text));
  statusLine_->setToolTip(text);
}

void MainWindow::Quit() {
  // The model may refuse, and then the window and the tray icon stay as they are.
  if (!model_->Quit()) return;
  if (trayIcon_ != nullptr) trayIcon_->hide();
  QCoreApplication::quit();
}

void MainWindow::EndSession() {
  // Unlike Quit this takes no refusal: the model is told first, and the event loop is then asked
  // to end in any case.
  model_->EndSession();
  QCoreApplication::quit();
}

void MainWindow::Restore() {
  // Has to be read before showNormal, after which the window no longer counts as hidden.
  const bool wasHidden = isHidden();
  showNormal();
  raise();
  activateWindow();
  if (model_->Restored(wasHidden)) databasePage_->FocusTree();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Whether there is a tray is asked now, as the tray's host may have gone.
  switch (model_->Closed(QSystemTrayIcon::isSystemTrayAvailable())) {
    case MainFormModel::CloseOutcome::Close:
      event->accept();
      return;
    case MainFormModel::CloseOutcome::Hide:
      // An ignored event keeps Qt from closing the window, so it can be hidden here, or minimised
      // below, and restored later.
      event->ignore();
      hide();
      return;
    case MainFormModel::CloseOutcome::Minimise:
      event->ignore();
      showMinimized();
      return;
  }
}

}  // namespace zqx::window
