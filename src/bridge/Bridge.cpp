#include "bridge/Bridge.h"

#include <utility>

#include "fleet/ScanCounts.h"
#include "link/PortList.h"
#include "link/PortNames.h"
#include "lookup/FailedStarts.h"
#include "lookup/SettingsFit.h"
#include "options/ConfigFile.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/NarrowPath.h"

namespace zqx {
Bridge::Bridge(Options options, MessageSink& messages)
    : options_(std::move(options)),
      messages_(messages),
      ini_(ConfigFilePath(options_.programDirectory)),
      files_(std::string(), std::string()),
      handler_(settings_, connection_, link_, files_, messages_),
      handOver_(options_.post,
                [this](const std::string& line, LineHandOver::Arrival arrived) {
                  // An error the handler does not catch (the data file or the
                  // run log, say on a full disk) is reported without holding
                  // the lines behind it; the reader goes on with the next line.
                  try {
                    handler_.HandleLine(line, arrived);
                  } catch (const std::exception& error) {
                    messages_.ShowWithoutWaiting(WithFullStop(messages_.Shown(error)));
                  }
                }),
      deviceLink_(settings_, connection_, link_, files_, messages_, handOver_,
                  [this](int number) { return DevicePathForPort(number, ini_.FileName()); }),
      services_(status_, messages_,
                Services::Options{options_.programDirectory, options_.post,
                                  [this](const std::string& utf8) { WriteLogQuietly(utf8); },
                                  [this](const std::string& utf8) { WriteLogLine(utf8); }}),
      watch_(SourceWatchHooks()),
      copy_(
          options_.programDirectory + kCopyFileName,
          [this](const std::string& line) { options_.post([this, line] { WriteLogLine(codepage::NarrowToUtf8(line)); }); },
          [this](CopyClock::time_point made) {
            status_.Update([made](StatusSnapshot& s) { s.copyMade = made; });
            options_.post([this] { RefreshCopyUsable(); });
          }) {
  // The port box starts with neither entries nor text; the start-up's port
  // list step gives it the saved name.
  settings_.PortName.clear();
  if (!options_.listPorts) options_.listPorts = [](const std::string& iniPath) {
    return ListSerialPorts(iniPath);
  };
  handler_.OnScan([this](const ScanOutcome& outcome) { ScanDone(outcome); });
  handler_.AnswerFromCopy(&copy_);
  handler_.WatchSource(&watch_);
  HookDeviceLink();
}

SourceWatch::Hooks Bridge::SourceWatchHooks() {
  return SourceWatch::Hooks{
      [this](const std::string& reason) {
        status_.Update([&reason](StatusSnapshot& s) {
          s.sourceAway = true;
          s.sourceAwayReason = reason;
        });
        options_.post([this, reason] { SourceWentAway(reason); });
      },
      [this] {
        status_.Update([](StatusSnapshot& s) {
          s.sourceAway = false;
          s.sourceAwayReason.clear();
          s.lastLookupAnswered = true;
          s.lastLookupError.clear();
        });
        options_.post([this] { SourceCameBack(); });
      },
      [this] { options_.post([this] { RefreshCopyUsable(); }); }};
}

void Bridge::HookDeviceLink() {
  deviceLink_.WithoutSource([this](const Message& why) { return ConnectWithoutSource(why); });
  deviceLink_.AfterConnect([this] {
    StartOfflineCopy();
    StartSourceWatch();
  });
  deviceLink_.AtDisconnect([this] {
    watch_.Stop();
    // A return told before the stop and handled after it checks nothing.
    fitUnchecked_ = false;
    status_.Update([](StatusSnapshot& s) {
      s.sourceAway = false;
      s.sourceAwayReason.clear();
    });
    StopOfflineCopy();
  });
  deviceLink_.OnLinesWaiting([this](std::size_t waiting) {
    status_.Update([waiting](StatusSnapshot& s) { s.linesWaiting = waiting; });
  });
  deviceLink_.OnLinkChange([this](bool linked) {
    status_.Update([linked](StatusSnapshot& s) { s.portOpen = linked; });
  });
  // The reader reports on its own thread; the main thread logs and tells.
  deviceLink_.OnPortEvent([this](PortEvent event) {
    options_.post([this, event] { PortEventArrived(event); });
  });
  deviceLink_.BeforeConnect([this] {
    connectedWithoutSource_.reset();
    fitUnchecked_ = false;
    // The copy of an earlier link may be of other settings: none counts until
    // the copy's worker (or the start without the source) finds one for these.
    status_.Update([](StatusSnapshot& s) { s.copyMade.reset(); });
    FollowDataFilePrefix();
    services_.ConfigureRecords(ini_);
  });
}

void Bridge::ScanDone(const ScanOutcome& outcome) {
  status_.Update([&outcome](StatusSnapshot& s) {
    CountScan(s, outcome);
    if (outcome.fromCopy) ++s.answersFromCopy;
  });
  if (options_.scanOutcome) options_.scanOutcome(outcome);
  services_.RecordScan(outcome);
}

void Bridge::WriteLogLine(const std::string& utf8) {
  try {
    files_.WriteLog(codepage::Utf8ToNarrow(utf8));
  } catch (const std::exception& error) {
    messages_.ShowError(messages_.Shown(error));
  }
}

void Bridge::FollowDataFilePrefix() {
  if (settings_.TextFilePrefix == dataFilePrefix_) return;
  files_.ChooseDataFile(MakeDatedFileName(options_.programDirectory, settings_.TextFilePrefix, ".txt"));
  dataFilePrefix_ = settings_.TextFilePrefix;
}

void Bridge::StartOfflineCopy() {
  if (!settings_.OfflineEnabled || !settings_.CompareEnabled) return;
  copy_.Start({CopyIdentityFor(settings_, connection_.ConnectionString()), std::chrono::minutes(settings_.OfflineMinutes),
               std::chrono::hours(settings_.OfflineMaxAgeHours)});
  status_.Update([](StatusSnapshot& s) { s.copyOn = true; });
}

void Bridge::StopOfflineCopy() {
  if (!copy_.Running()) return;
  copy_.Stop();
  status_.Update([](StatusSnapshot& s) {
    s.copyOn = false;
    s.copyUsable = false;
  });
}

void Bridge::RefreshCopyUsable() {
  // The made hook only tells of copies made for these settings.
  const auto maxAge = std::chrono::hours(settings_.OfflineMaxAgeHours);
  status_.Update([maxAge, now = CopyClock::now()](StatusSnapshot& s) {
    s.copyUsable = s.copyOn && s.copyMade && now - *s.copyMade <= maxAge;
  });
}

bool Bridge::ConnectWithoutSource(const Message& why) {
  if (!settings_.OfflineEnabled || !settings_.CompareEnabled) return false;
  const OfflineCopy::Plan plan{CopyIdentityFor(settings_, connection_.ConnectionString()), {},
                               std::chrono::hours(settings_.OfflineMaxAgeHours)};
  const std::optional<CopyInfo> info = ReadCopyInfo(options_.programDirectory + kCopyFileName);
  const Message whyNot = CopyUnusableReason(info, plan);
  if (!whyNot.english.empty()) throw Error(MessageId::CopyCannotAnswer, {why, whyNot});
  status_.Update([made = info->made](StatusSnapshot& s) { s.copyMade = made; });
  connectedWithoutSource_ = why;
  fitUnchecked_ = true;
  return true;
}

void Bridge::StartSourceWatch() {
  if (!settings_.CompareEnabled) return;
  SourceWatch::Plan plan;
  plan.connectionString = connection_.ConnectionString();
  plan.table = settings_.CompareTable;
  plan.field = settings_.CompareField;
  watch_.Start(std::move(plan), std::exchange(connectedWithoutSource_, std::nullopt));
  RefreshCopyUsable();
}

void Bridge::SourceWentAway(const std::string& reason) {
  WriteLogLine(codepage::NarrowToUtf8(SourceAwayLogLine(reason)));
  RefreshCopyUsable();
}

void Bridge::SourceCameBack() {
  // A link that came up without the source has not had the checks made when
  // the source opens at Connect: they belong here, at its first return.
  WriteLogLine(codepage::NarrowToUtf8(SourceBackLogLine()));
  RefreshCopyUsable();
  if (!std::exchange(fitUnchecked_, false)) return;
  try {
    CheckSettingsFitSource(settings_, connection_);
  } catch (const Abort&) {
  } catch (const std::exception& error) {
    // The port is open already: told, without holding the lines behind it.
    WriteLogQuietly("Settings Do Not Fit = " + std::string(error.what()));
    messages_.ShowWithoutWaiting(messages_.Shown(error));
  }
}

void Bridge::WriteLogQuietly(const std::string& utf8) { NoteInRunLog(codepage::Utf8ToNarrow(utf8)); }

void Bridge::NoteInRunLog(const std::string& narrow) {
  try {
    files_.WriteLog(narrow);
  } catch (const std::exception&) {
    // A run log that cannot be written is told by the line handler's own writes.
  }
}

void Bridge::PortEventArrived(PortEvent event) {
  status_.Update([event](StatusSnapshot& s) {
    s.portOpen = event == PortEvent::Reopened;
    if (event == PortEvent::Reopened) ++s.portReopens;
  });
  try {
    files_.WriteLog(PortEventLogLine(event));
  } catch (const std::exception& error) {
    messages_.ShowError(messages_.Shown(error));
  }
  const Message notice = PortEventNotice(event, codepage::NarrowToUtf8(settings_.PortName));
  if (options_.portNotice) {
    options_.portNotice(event, notice.In(messages_.ShownLanguage()));
  } else {
    messages_.ShowMessage(notice.In(messages_.ShownLanguage()));
  }
}

Bridge::~Bridge() {
  // The reader must end before the hand-over and the line handler it reaches go away.
  deviceLink_.Disconnect();
  if (link_.Port) link_.Port->Close();
  services_.Stop();
}

Bridge::StartUp Bridge::Start() {
  try {
    try {
      LoadConnectAndPrefix(ini_, settings_);
    } catch (const std::exception& error) {
      // A stored protected string this user cannot open: said once, and the
      // start goes on with an empty connection string (the prefix is loaded).
      messages_.ShowError(messages_.Shown(error));
    }
    const std::string& dir = options_.programDirectory;
    const std::string runLogName = ChooseRunLogName(dir);
    const std::string dataFileName = MakeDatedFileName(dir, settings_.TextFilePrefix, ".txt");
    files_ = DatedFiles(runLogName, dataFileName);
    dataFilePrefix_ = settings_.TextFilePrefix;

    for (const std::string& name : options_.instanceLocks) {
      auto lock = std::make_unique<NamedMutex>(name);
      if (lock->AlreadyExisted()) return StartUp::AlreadyRunning;
      instanceLocks_.push_back(std::move(lock));
    }

    LoadFileAndKind(ini_, settings_);
    kindLoaded_ = true;
    try {
      LoadGuardedGroup(ini_, settings_);
    } catch (const std::exception& error) {
      messages_.ShowMessage(messages_.Shown(error));
    }
    LoadOfflineCopy(ini_, settings_);
    ApplyConnectionSettings(settings_, connection_);
    ListPorts();
    services_.Start(ini_);
  } catch (const std::exception& error) {
    messages_.ShowError(messages_.Shown(error));
    StartFailed(error.what());
    return StartUp::EndedEarly;
  }
  EndFailedStarts(options_.programDirectory);
  return StartUp::Ready;
}

void Bridge::StartFailed(const std::string& reason) {
  // Before the run log was named there is nowhere to write; the reason was shown.
  if (files_.RunLogName().empty()) return;
  try {
    files_.WriteLog("Start failed: " + reason);
    MarkStartFailed(options_.programDirectory, files_.RunLogName());
  } catch (const std::exception& error) {
    messages_.ShowError(messages_.Shown(error));
  }
}

void Bridge::ListPorts() {
  const std::vector<int> numbers = options_.listPorts(ini_.FileName());
  const PortMappings mappings = ReadPortMappings(ini_.FileName());  // one read for every port
  ports_.clear();
  for (int number : numbers) {
    ports_.push_back({PortNameOfNumber(number), DevicePathForPort(number, mappings)});
  }
  LoadPortName(ini_, settings_);
  portsListed_ = true;
}

void Bridge::DefineConnectionString(const std::string& narrow) {
  // A string that cannot be stored is refused before anything changes.
  StoredConnectionString(narrow);
  connection_.Close();
  connection_.SetConnectionString(narrow);
  settings_.ConnectionString = narrow;
  SaveConnectionString(ini_, narrow);
}

void Bridge::SetPortNameByUser(const std::string& narrow) {
  settings_.PortName = narrow;
  if (!IsDevicePath(narrow)) SavePortName(ini_, narrow);
}

void Bridge::SetAutoConnectByUser(bool on) {
  settings_.AutoConnect = on;
  SaveAutoConnect(ini_, on);
}

const std::string& Bridge::CommitPortName() {
  std::string committed;
  if (IsDevicePath(settings_.PortName)) {
    committed = PortNameForDevice(settings_.PortName, ini_.FileName());
  } else if (const int number = PortNumberOfText(settings_.PortName); number != 0) {
    committed = PortNameOfNumber(number);
  }
  if (!committed.empty() && committed != settings_.PortName) {
    settings_.PortName = committed;
    SavePortName(ini_, settings_.PortName);
  }
  return settings_.PortName;
}

void Bridge::SaveAndEndLink() {
  CommitPortName();
  SaveSettings(ini_, settings_);
  if (deviceLink_.IsLinked()) deviceLink_.Disconnect();
}

std::string ApplicationTitle(const std::string& executablePath) {
  const std::size_t slash = executablePath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  return name.empty() ? name : name.front() + AsciiLowered(std::string_view(name).substr(1));
}

}  // namespace zqx
