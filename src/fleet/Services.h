#pragma once
// The services around one bridge, started and stopped from its settings:
// central records (numbering, spool and forwarder), the scan events sent to
// an MQTT broker and the status endpoint. The bridge owns one and hands it
// each scan's outcome; everything here is called on the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fleet/BridgeStatus.h"
#include "fleet/CentralRecords.h"
#include "fleet/ScanRecord.h"
#include "link/HandOvers.h"
#include "lookup/ScanOutcome.h"
#include "platform/MessageBox.h"
#include "platform/ProfileIni.h"

namespace zqx {

class EventFeed;
class StatusEndpoint;

class Services {
 public:
  struct Options {
    // The program directory (narrow), with a trailing separator: the spool
    // lives there and relative file names in the settings are read from it.
    std::string programDirectory;
    // Runs a task on the main thread later.
    QueuedHandOver::Post post;
    // Main thread: a run-log line (UTF-8) whose failed write is not told
    // (said per scan: a full disk must not stop each scan with a box).
    std::function<void(const std::string&)> logQuietly;
    // Main thread: a run-log line (UTF-8) whose failed write is shown.
    std::function<void(const std::string&)> logShown;
  };

  Services(BridgeStatus& status, MessageSink& messages, Options options);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Called with each scan's record once it was numbered (and, with
  // [central] on, spooled). Add watchers before the first ConfigureRecords:
  // each one decides whether scans are numbered.
  using RecordWatcher = std::function<void(const ScanRecord&)>;
  void AddRecordWatcher(RecordWatcher watcher) { recordWatchers_.push_back(std::move(watcher)); }

  // At the end of start-up: the event feed and the status endpoint, each
  // when its settings ask for it; a failure is written to the run log and
  // shown with messages.ShowMessage, and the start goes on.
  void Start(const IniFile& ini);

  // At Connect: [central] as the settings file holds it now. Throws
  // zqx::Error (CentralRecordsFailed) when it cannot be read or the spool
  // cannot be opened.
  void ConfigureRecords(const IniFile& ini);

  // A scan's record (numbered, and spooled with [central] on) to the
  // watchers; nothing while scans are not numbered.
  void RecordScan(const ScanOutcome& outcome);

  // Ends the status endpoint, then the event feed, then the central
  // records' forwarder; their last run-log lines are written at once.
  void Stop();

 private:
  void StartEventFeed(const IniFile& ini);
  void StartStatusEndpoint(const IniFile& ini);
  // A service that could not start: into the run log and a box.
  void Tell(const std::exception& error);
  // A run-log line (UTF-8) from any thread, written on the main thread.
  void LogLater(const std::string& utf8);

  BridgeStatus& status_;
  MessageSink& messages_;
  Options options_;
  CentralRecords central_;
  std::vector<RecordWatcher> recordWatchers_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<EventFeed> events_;
  std::unique_ptr<StatusEndpoint> statusEndpoint_;
};

}  // namespace zqx
