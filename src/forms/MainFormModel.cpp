/*
 * Builds the bridge and the six page models and joins them through callbacks: scans and port
 * notices come in from the bridge, go into the state of the status line, and end in Changed so
 * that the view reads the model again. What is enabled is not stored but asked of the device link
 * each time. Start-up, Connect, Quit and the session's end share the ending flag, because an open
 * box or a posted task can let the end come in between their steps.
 */
#include "forms/MainFormModel.h"

#include <exception>

#include "forms/Guarded.h"
#include "platform/SingleInstance.h"
#include "platform/Timestamp.h"

namespace zqx {

std::vector<std::string> WindowInstanceLocks(const std::string& programDirectory) {
  return {SessionLockName("ZQXWLDB"), FolderLockName(programDirectory)};
}

// The line failure box is given setup_.post, not setup.post: the parameter is already moved from,
// and setup_ is declared ahead of the box, so it is filled by then.
MainFormModel::MainFormModel(Setup setup, MessageSink& messages, UserDialogs& dialogs)
    : setup_(std::move(setup)),
      messages_(messages),
      dialogs_(dialogs),
      lineFailureBox_(messages_, setup_.post, [this] {
        scanStatus_.FailedMeanwhile(lineFailureBox_.FailedMeanwhile());
        Changed();
      }) {
  // The bridge is made here and not in the initialiser list, so the status, the day count and the
  // flags that its callbacks use are already built.
  Bridge::Options options;
  options.programDirectory = setup_.programDirectory;
  options.instanceLocks = setup_.instanceLocks;
  options.listPorts = setup_.listPorts;
  options.post = setup_.post;
  options.portNotice = [this](PortEvent event, const std::string& text) { PortNoticeArrived(event, text); };
  options.scanOutcome = [this](const ScanOutcome& outcome) { Scanned(outcome); };
  bridge_ = std::make_unique<Bridge>(std::move(options), lineFailureBox_);
  Bridge& bridge = *bridge_;
  // Made before the database page, which takes a reference to it.
  comparePage_ = std::make_unique<ComparePageModel>(bridge.settings(), bridge.connection(), messages_);
  databasePage_ = std::make_unique<DatabasePageModel>(bridge, *comparePage_, messages_, dialogs_);
  writePage_ = std::make_unique<WritePageModel>(bridge.settings());
  connectPage_ = std::make_unique<ConnectPageModel>(bridge, messages_);
  messagePage_ = std::make_unique<MessagePageModel>(bridge.settings(), bridge.deviceLink(), messages_);
  aboutPage_ = std::make_unique<AboutPageModel>(setup_.programDirectory);
}

MainFormModel::~MainFormModel() = default;

Bridge::StartUp MainFormModel::Start() {
  // The page current before the sequence ends; a failed step leaves it so.
  page_ = Page::Compare;
  const Bridge::StartUp result = bridge_->Start();
  // The session may have ended while a start-up box was open; the pages are then not loaded and no
  // Connect is posted.
  if (result == Bridge::StartUp::AlreadyRunning || ending_) return result;
  const std::tm now = LocalNow();
  // The earlier scans go in before the Connect below, because CountEarlier ignores them once a
  // scan of this run is counted.
  scanStatus_.CountEarlier(now, dayCount_.CountOn(now));

  writePage_->Load();
  comparePage_->Load();
  messagePage_->Load();
  // After a failed step part of the data may still be there, so each of these two pages is filled
  // when its own data was got.
  if (bridge_->KindLoaded()) databasePage_->Load();
  if (bridge_->PortsListed()) connectPage_->FillPortList();
  if (result == Bridge::StartUp::Ready) {
    page_ = Page::Connect;
    if (bridge_->settings().AutoConnect) {
      setup_.post([this] {
        // Checked again when the task runs, as the session may have ended since it was posted.
        if (!ending_) Connect();
      });
    }
  } else {
    // page_ was set without ShowPage, so the show handler has to be called here.
    comparePage_->Shown();
  }
  Changed();
  return result;
}

bool MainFormModel::ShowPage(Page page) {
  page_ = page;
  if (page == Page::Compare) comparePage_->Shown();
  Changed();
  return page == Page::Database && PageEnabled(page);
}

MainFormModel::CloseOutcome MainFormModel::Closed(bool trayShown) const {
  if (ending_) return CloseOutcome::Close;
  return trayShown ? CloseOutcome::Hide : CloseOutcome::Minimise;
}

bool MainFormModel::ConnectEnabled() const { return !bridge_->deviceLink().IsLinked(); }

bool MainFormModel::DisconnectEnabled() const { return bridge_->deviceLink().IsLinked(); }

bool MainFormModel::PageEnabled(Page page) const {
  switch (page) {
    case Page::Database:
    case Page::Write:
    case Page::Compare:
    case Page::Connect:
      return !bridge_->deviceLink().IsLinked();
    case Page::Message:
    case Page::About:
      return true;
  }
  return true;
}

// A port box that cannot be committed skips the attempt but not the link check below, so the line
// still says that there is no link.
void MainFormModel::Connect() {
  if (connectPage_->CommitPort()) {
    // Comes before the attempt: a later Clear would wipe the problem text set below.
    scanStatus_.Clear();
    Guarded(messages_, [this] { bridge_->deviceLink().Connect(); });
    // The line under the pages is Chinese, as every word of it is.
    if (const Message& problem = bridge_->deviceLink().PortProblem(); !problem.english.empty()) {
      scanStatus_.PortProblem(problem.chinese);
    }
  }
  // A Connect stopped because the program ends says nothing.
  if (bridge_->deviceLink().IsLinked()) {
    scanStatus_.Linked();
  } else if (!ending_) {
    scanStatus_.NotLinked();
  }
  Changed();
}

void MainFormModel::Disconnect() {
  bridge_->deviceLink().Disconnect();
  scanStatus_.Clear();
  Changed();
}

std::string MainFormModel::QuitQuestion() const {
  return Compose(MessageId::QuitQuestion, {setup_.title}).In(messages_.ShownLanguage());
}

bool MainFormModel::Quit() {
  // If the session ends while the question is open, CloseAll answers it as cancelled; returning
  // here leaves ending_ true as EndSession set it.
  if (!dialogs_.Confirm(setup_.title, QuitQuestion())) return false;
  // A port box that cannot be committed is said, and nothing is saved.
  const bool saved = connectPage_->CommitPort() && Guarded(messages_, [this] { bridge_->SaveAndEndLink(); });
  ending_ = saved;
  Changed();
  return saved;
}

void MainFormModel::EndSession() {
  // Set before the dialogs close, so that a Start or Connect resuming from a closed box already
  // sees the end.
  ending_ = true;
  // A box open now (a start-up message, a line's box) would hold the end.
  dialogs_.CloseAll();
  bridge_->deviceLink().Disconnect();
  Changed();
}

std::string MainFormModel::StatusText(const std::tm& now) {
  // Records are sent and the copy answers between scans: the line follows them.
  scanStatus_.Services(bridge_->status().Snapshot());
  return scanStatus_.Text(now);
}

void MainFormModel::PortNoticeArrived(PortEvent event, const std::string& utf8Text) {
  scanStatus_.PortNotice(event, utf8Text);
  Changed();
  if (portNotice_) portNotice_(utf8Text);
}

void MainFormModel::Scanned(const ScanOutcome& outcome) {
  scanStatus_.Scanned(outcome);
  // A count that cannot be kept is no reason to hold the scans: the run log
  // says so once.
  try {
    // The call above has already counted this scan on its own day, so the first scan of a day
    // saves 1, not 0.
    dayCount_.Save(outcome.time, scanStatus_.CountOn(outcome.time));
  } catch (const std::exception& error) {
    if (!dayCountFailureLogged_) {
      bridge_->NoteInRunLog("Warning: today's count not kept: " + std::string(error.what()));
    }
    dayCountFailureLogged_ = true;
  }
  Changed();
}

}  // namespace zqx
