#pragma once
// One bridge's run and its start-up sequence, shared by the window and
// zqxlink: the settings and their file, the database
// connection, the device link, the dated files, line handling and the
// hand-over of received lines to the main thread. Everything here runs on the
// main thread; only the reader (owned through LinkState) has a thread of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet/BridgeStatus.h"
#include "bridge/DeviceLink.h"
#include "fleet/ScanRecord.h"
#include "fleet/Services.h"
#include "link/HandOvers.h"
#include "link/LinkState.h"
#include "link/PortEvents.h"
#include "lookup/DataSources.h"
#include "lookup/DatedFiles.h"
#include "lookup/LineHandler.h"
#include "lookup/OfflineCopy.h"
#include "lookup/ScanOutcome.h"
#include "lookup/SourceWatch.h"
#include "lookup/data/Connection.h"
#include "options/Settings.h"
#include "platform/MessageBox.h"
#include "platform/ProfileIni.h"
#include "platform/SingleInstance.h"

namespace zqx {

// One entry of the port box: its name ("COM7") and the device behind it.
struct PortEntry {
  std::string name;
  std::string device;
};

class Bridge {
 public:
  // The present serial ports for the settings file at iniPath, as port numbers.
  using PortLister = std::function<std::vector<int>(const std::string& iniPath)>;

  struct Options {
    // The program directory, with a trailing separator.
    std::string programDirectory;
    // Names of the single-instance locks taken at start; another process
    // holding any of them refuses this start.
    std::vector<std::string> instanceLocks;
    // Runs a task on the main thread later; received lines are handled there.
    QueuedHandOver::Post post;
    // Where the present serial ports come from (tests pass their own).
    PortLister listPorts;
    // Tells the user, without a box that waits for a click, that the port
    // was lost or opened again (the text in UTF-8); none: the message sink's
    // plain box.
    std::function<void(PortEvent, const std::string&)> portNotice;
    // Each received line's outcome, on the main thread (see ScanOutcome).
    ScanOutcomeHook scanOutcome;
  };

  enum class StartUp {
    Ready,           // every step done
    EndedEarly,      // a step failed; its error was shown by messages.ShowError
    AlreadyRunning,  // another copy holds an instance lock; nothing was written
  };

  Bridge(Options options, MessageSink& messages);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The start-up sequence without the window's own steps: the settings file,
  // "connect", the run log and data file names, the single-instance check,
  // the data-source options, the guarded group (its error is shown with
  // messages.ShowMessage and start-up goes on), ApplyConnectionSettings, the
  // port list and the port name. An error outside the guarded group ends the
  // sequence at its step and is shown by messages.ShowError.
  // Ready ends a row of failed starts (see FailedStarts.h); EndedEarly is
  // one, as StartFailed.
  StartUp Start();
  // Writes "Start failed: <reason>" into the run log and leaves the marker
  // that makes the next start today write into the same run log. For a start
  // that fails after Start (zqxlink when it cannot link). A run log or marker
  // that cannot be written is shown by messages.ShowError.
  void StartFailed(const std::string& reason);

  // The ports listed at start, in order (empty when listing failed or the
  // start ended before it).
  const std::vector<PortEntry>& Ports() const { return ports_; }
  // How far the start-up came: the data-source kind loaded (the tree can
  // select it), the ports listed (the port box can be filled).
  bool KindLoaded() const { return kindLoaded_; }
  // Every instance lock asked for is held: this copy is the one that runs.
  bool HoldsInstanceLocks() const {
    return !options_.instanceLocks.empty() && instanceLocks_.size() == options_.instanceLocks.size();
  }
  bool PortsListed() const { return portsListed_; }

  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  const IniFile& ini() const { return ini_; }
  data::Connection& connection() { return connection_; }
  DeviceLink& deviceLink() { return deviceLink_; }
  const DatedFiles& files() const { return files_; }
  const LinkState& link() const { return link_; }
  // What the bridge is doing now; workers and the main thread fill it in.
  BridgeStatus& status() { return status_; }

  // Called on the main thread with each scan's record once it was numbered
  // (and, with [central] on, spooled). Add watchers before the first Connect:
  // each Connect decides whether scans are numbered.
  void AddRecordWatcher(Services::RecordWatcher watcher) { services_.AddRecordWatcher(std::move(watcher)); }

  // Define confirmed with a new string: a string that cannot be stored is
  // refused (zqx::Error, nothing changed); otherwise the connection (closed)
  // and the field take it and "connect" is written at once (an error there
  // is passed on).
  void DefineConnectionString(const std::string& narrow);

  // A change of the port box by the user: PortName takes it and "COM" is
  // written at once (an error is passed on). A device path being typed
  // ("/dev/ttyUSB0") is not written: CommitPortName takes it.
  void SetPortNameByUser(const std::string& narrow);

  // The user is done with the port box (Enter, leaving it, Connect, Quit): a
  // device path in PortName becomes the port name that opens it, mapped
  // under [Ports] when needed (PortNameForDevice), and a port however typed
  // ("3", "com3", "ＣＯＭ３") its name ("COM3"); a changed name is written
  // to "COM". A text that names no port stays for Connect to refuse.
  // Returns PortName for the box. An error is passed on; PortName then stays.
  const std::string& CommitPortName();

  // A run log line (narrow) that no box follows: a write that fails is
  // told by the line handler's own writes.
  void NoteInRunLog(const std::string& narrow);

  // The user ticked or cleared "啟動時自動連線": AutoConnect takes it and
  // "autoConnect" is written at once (an error is passed on).
  void SetAutoConnectByUser(bool on);

  // Quit, after the question was answered with OK: saves every option (an
  // error is passed on and nothing else happens), then ends the link.
  void SaveAndEndLink();

 private:
  // The source watch's reports: into the status at once, then run-log lines
  // and the copy's state on the main thread.
  SourceWatch::Hooks SourceWatchHooks();
  // What the device link does before and after Connect and at Disconnect,
  // and where its reports of lines, link and port go.
  void HookDeviceLink();
  void ListPorts();
  // At Connect: a prefix edited since the data file was named names a new
  // data file, from that Connect on.
  void FollowDataFilePrefix();
  // Main thread: the run log line and the notice of a lost or reopened port.
  void PortEventArrived(PortEvent event);
  // At Connect with [database] offline=1 and comparison on: the local copy's
  // worker starts; at Disconnect it ends.
  void StartOfflineCopy();
  void StopOfflineCopy();
  // At Connect with comparison on: the watch of the data source starts (the
  // source away when Connect went ahead without it); at Disconnect it ends.
  void StartSourceWatch();
  // Connect could not open the data source (why: UTF-8): true when the local
  // copy may answer meanwhile; otherwise the Connect ends, and with offline
  // on the error says why the copy cannot answer.
  bool ConnectWithoutSource(const Message& why);
  // Main thread: the source went away or came back (run log and status).
  void SourceWentAway(const std::string& reason);
  void SourceCameBack();
  // Main thread: whether the copy can answer now, into the status.
  void RefreshCopyUsable();
  // Main thread: a scan's outcome counted and handed to its watchers, then
  // to the services (its record to theirs).
  void ScanDone(const ScanOutcome& outcome);
  // Main thread: a run log line (UTF-8); a failed write is shown.
  void WriteLogLine(const std::string& utf8);
  void WriteLogQuietly(const std::string& utf8);

  Options options_;
  MessageSink& messages_;
  Settings settings_;
  IniFile ini_;
  data::Connection connection_;
  LinkState link_;
  DatedFiles files_;
  LineHandler handler_;
  QueuedHandOver handOver_;
  DeviceLink deviceLink_;
  std::vector<std::unique_ptr<NamedMutex>> instanceLocks_;
  std::vector<PortEntry> ports_;
  std::string dataFilePrefix_;  // the prefix the data file's name was made with
  bool kindLoaded_ = false;
  bool portsListed_ = false;
  BridgeStatus status_;
  Services services_;  // uses status_
  // Why Connect went ahead without the data source, until the watch starts.
  std::optional<Message> connectedWithoutSource_;
  // Last: their workers report to the members above.
  // The link came up without the source: its table and fields are checked at its return.
  bool fitUnchecked_ = false;
  SourceWatch watch_;
  OfflineCopy copy_;
};

// The application title: the executable's file name (UTF-8) without its folder, cut
// before its first full stop, every letter after the first in lower case
// ("ZQXWEB.exe" gives "Zqxweb", "zqx.web.exe" gives "zqx").
std::string ApplicationTitle(const std::string& executablePath);

}  // namespace zqx
