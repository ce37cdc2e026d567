/*
 * Brings up the event feed and the status endpoint from the settings, passes scan records to
 * watchers and shuts everything down in order. A failure in starting the feed or opening the
 * endpoint is told and the start goes on, whereas ConfigureRecords throws to its caller. The feed
 * joins as a record watcher during Start, which therefore has to come before ConfigureRecords,
 * where the presence of watchers is read. Log lines from the feed are posted to the main thread
 * until Stop begins.
 */
#include "fleet/Services.h"

#include <chrono>
#include <optional>
#include <utility>

#include "fleet/EventFeed.h"
#include "fleet/StatusEndpoint.h"
#include "options/CentralSettings.h"
#include "options/EventsStatusSettings.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/NarrowPath.h"

namespace zqx {
namespace {

// A file named in the settings: a relative name is in the program's folder
// (which ends with a separator), whatever the current folder.
std::string InFolder(const std::string& folder, const std::string& path) {
  // An empty name stays empty, so a file that is not set does not turn into the folder itself.
  if (path.empty() || PathFromNarrow(path).is_absolute()) return path;
  return folder + path;
}

}  // namespace

// central_ is built from options_, so options_ must stay declared before it in the class. The
// callbacks capture this and must not outlive the object.
Services::Services(BridgeStatus& status, MessageSink& messages, Options options)
    : status_(status),
      messages_(messages),
      options_(std::move(options)),
      central_(status_, CentralRecords::Options{Utf8FromNarrowPath(options_.programDirectory) + kSpoolFileName,
                                                ScanSpool::kDefaultCapacity, std::chrono::seconds(1),
                                                std::chrono::seconds(30),
                                                [this](const std::string& utf8) { options_.logQuietly(utf8); },
                                                [this](const std::string& utf8) {
                                                  // The text is captured by copy, because the task
                                                  // runs after this callback has returned.
                                                  options_.post([this, utf8] { options_.logShown(utf8); });
                                                }}) {}

// Stops the services while the members their callbacks use still exist.
Services::~Services() { Stop(); }

void Services::Start(const IniFile& ini) {
  StartEventFeed(ini);
  StartStatusEndpoint(ini);
}

void Services::StartEventFeed(const IniFile& ini) {
  // Two bridges on one machine tell their records apart by the station's name.
  std::string station = codepage::NarrowToUtf8(ini.ReadString(kCentralSection, "station", ""));
  if (station.empty()) station = DefaultStation(Utf8FromNarrowPath(options_.programDirectory));
  EventsSettings events;
  try {
    LoadEventsSettings(ini, events);
  } catch (const std::exception& error) {
    // Told only when a broker had already been read, that is, when events were asked for. Clearing
    // it then keeps the feed off.
    if (!events.mqtt.empty()) Tell(error);
    events.mqtt.clear();
  }
  if (events.mqtt.empty()) return;
  try {
    const HostPort broker = ParseHostPort(events.mqtt, "[events] mqtt");
    CheckEventsTls(events);
    events_ = std::make_unique<EventFeed>(
        EventFeed::Options{
            .host = broker.host,
            .port = broker.port,
            // The default topic holds the station as it is (UTF-8): a folder's name
            // in a script the narrow code page lacks is kept.
            .topic = events.topic.empty() ? EventsTopic(events, station) : codepage::NarrowToUtf8(events.topic),
            .user = codepage::NarrowToUtf8(events.user),
            .password = codepage::NarrowToUtf8(events.password),
            .tls = events.tls,
            .caFile = InFolder(options_.programDirectory, NarrowPathFromText(events.cafile))},
        status_, [this](const std::string& line) { LogLater(line); });
    // Added only once the feed exists, so a failed start leaves no watcher behind. The pointer is
    // a bare one: no scan may be recorded after Stop has destroyed the feed.
    AddRecordWatcher([feed = events_.get()](const ScanRecord& record) { feed->Publish(record); });
    status_.Update([](StatusSnapshot& s) { s.eventsOn = true; });
  } catch (const std::exception& error) {
    Tell(error);
  }
}

void Services::StartStatusEndpoint(const IniFile& ini) {
  const StatusSettings settings = LoadStatusSettings(ini);
  if (settings.listen.empty()) return;
  try {
    statusEndpoint_ = std::make_unique<StatusEndpoint>(StatusListenAddress(settings.listen), status_);
  } catch (const std::exception& error) {
    Tell(error);
  }
}

void Services::ConfigureRecords(const IniFile& ini) {
  try {
    // The second argument says whether anyone watches, so scans can be numbered for the feed even
    // with [central] off.
    central_.Configure(LoadCentralSettings(ini), !recordWatchers_.empty());
  } catch (const std::exception& error) {
    throw Error(MessageId::CentralRecordsFailed, {BothTextsOf(error)});
  }
}

void Services::RecordScan(const ScanOutcome& outcome) {
  if (!central_.Active()) return;
  const std::optional<ScanRecord> record = central_.Record(outcome);
  if (!record) return;
  // Watchers run one after another in the order they were added, on the calling thread.
  for (const RecordWatcher& watcher : recordWatchers_) watcher(*record);
}

void Services::Stop() {
  // Set before anything is shut down: a line posted from now on would wait for the main thread,
  // which is busy here.
  stopping_ = true;
  statusEndpoint_.reset();
  events_.reset();
  central_.Stop();
}

void Services::Tell(const std::exception& error) {
  // Logged first, so the line is written before the message is shown.
  options_.logQuietly(error.what());
  messages_.ShowMessage(messages_.Shown(error));
}

void Services::LogLater(const std::string& utf8) {
  // While the services stop, the main thread is the one stopping them.
  if (stopping_) {
    options_.logQuietly(utf8);
  } else {
    options_.post([this, utf8] { options_.logQuietly(utf8); });
  }
}

}  // namespace zqx
