/*
 * Ties the settings, the data source, the reader's link, the dated files and the central records
 * into one running program. A line from the reader goes through the hand-over to the line handler,
 * whose outcome comes back to ScanDone and from there to the central records and their watchers.
 * Start has to run before the files have names and the settings their stored values. Port events
 * and some log lines are passed through options_.post, so that they are handled where the posted
 * calls run. At the end the reader is stopped first, since its callbacks reach the other members.
 */
#include "app/Program.h"

#include <cctype>

#include "link/PortList.h"
#include "link/PortNames.h"
#include "options/CentralSettings.h"
#include "options/ConfigFile.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {

// Lower-cases ASCII letters only. The text is turned to UTF-8 first because there the bytes of
// other characters are all 0x80 or above, while in some narrow code pages a second byte can look
// like a letter.
std::string LowerUtf8(const std::string& narrow) {
  std::string text = codepage::NarrowToUtf8(narrow);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Gives the table in the source's own spelling, or an empty string when there is none. The exact
// match has a pass of its own, so that with both "Items" and "ITEMS" listed, "ITEMS" finds itself;
// "sheet1" finds "Sheet1$" in the last pass.
std::string TableOfSource(const std::vector<std::string>& tables, const std::string& name) {
  if (name.empty()) return {};
  for (const std::string& table : tables) {
    if (table == name) return table;
  }
  const std::string lower = LowerUtf8(name);
  for (const std::string& table : tables) {
    if (LowerUtf8(table) == lower) return table;
  }
  // An Excel sheet is listed with its "$".
  for (const std::string& table : tables) {
    if (LowerUtf8(table) == lower + "$") return table;
  }
  return {};
}

// The options are moved into options_ first, so the other members must read options_ and not the
// emptied parameter. The callbacks capture this, which ties them to the object's address and
// lifetime.
Program::Program(Options options, MessageSink& messages)
    : options_(std::move(options)),
      messages_(messages),
      ini_(ConfigFilePath(options_.programDirectory)),
      files_(std::string(), std::string()),
      handler_(settings_, ADOC1_, link_, files_, messages_),
      handOver_(options_.post,
                [this](const std::string& line) {
                  // An error the handler does not catch (the data file or the
                  // run log) is reported; the reader goes on with the next line.
                  try {
                    handler_.HandleLine(line);
                  } catch (const std::exception& error) {
                    messages_.ShowError(error.what());
                  }
                }),
      deviceLink_(settings_, ADOC1_, link_, files_, messages_, handOver_,
                  [this](int number) { return DevicePathForPort(number, ini_.FileName()); }),
      central_(status_, CentralRecords::Options{codepage::NarrowToUtf8(options_.programDirectory) + kSpoolFileName,
                                                ScanSpool::kDefaultCapacity, std::chrono::seconds(1),
                                                std::chrono::seconds(30),
                                                [this](const std::string& utf8) { WriteLogLine(utf8); },
                                                [this](const std::string& utf8) {
                                                  // The text is captured by value, so it is still
                                                  // there if the posted call runs after this one has
                                                  // returned.
                                                  options_.post([this, utf8] { WriteLogLine(utf8); });
                                                }}) {
  // The port box starts with neither entries nor text; the start-up's port
  // list step gives it the saved name.
  settings_.PortName.clear();
  if (!options_.listPorts) options_.listPorts = [](const std::string& iniPath) {
    return ListSerialPorts(iniPath);
  };
  handler_.OnScan([this](const ScanOutcome& outcome) { ScanDone(outcome); });
  // The reader reports on its own thread; the main thread logs and tells.
  deviceLink_.OnPortEvent([this](PortEvent event) {
    options_.post([this, event] { PortEventArrived(event); });
  });
  deviceLink_.BeforeConnect([this] {
    // Both steps run at connect, so a prefix or central settings changed since the last link take
    // effect with the new one.
    FollowDataFilePrefix();
    ConfigureRecords();
  });
}

void Program::ConfigureRecords() {
  try {
    central_.Configure(LoadCentralSettings(ini_), !recordWatchers_.empty());
  } catch (const std::exception& error) {
    // The prefix tells the user which group of settings the error comes from.
    throw Error(std::string("Central scan records: ") + error.what());
  }
}

// options_.scanOutcome gets the outcome even when central records are off; the watchers get a
// record only when they are on and one was made.
void Program::ScanDone(const ScanOutcome& outcome) {
  if (options_.scanOutcome) options_.scanOutcome(outcome);
  if (!central_.Active()) return;
  const std::optional<ScanRecord> record = central_.Record(outcome);
  if (!record) return;
  for (const RecordWatcher& watcher : recordWatchers_) watcher(*record);
}

void Program::WriteLogLine(const std::string& utf8) {
  try {
    files_.WriteLog(codepage::Utf8ToNarrow(utf8));
  } catch (const std::exception& error) {
    messages_.ShowError(error.what());
  }
}

void Program::FollowDataFilePrefix() {
  // The prefix is remembered only after the new file was chosen. If choosing throws, the two still
  // differ and the next connect tries again.
  if (settings_.TextFilePrefix == dataFilePrefix_) return;
  files_.ChooseDataFile(MakeDatedFileName(options_.programDirectory, settings_.TextFilePrefix, ".txt"));
  dataFilePrefix_ = settings_.TextFilePrefix;
}

// A log that cannot be written is reported, and the notice still goes out.
void Program::PortEventArrived(PortEvent event) {
  try {
    files_.WriteLog(PortEventLogLine(event));
  } catch (const std::exception& error) {
    messages_.ShowError(error.what());
  }
  const std::string notice = PortEventNotice(event, codepage::NarrowToUtf8(settings_.PortName));
  if (options_.portNotice) {
    options_.portNotice(event, notice);
  } else {
    messages_.ShowMessage(notice);
  }
}

Program::~Program() {
  // The reader must end before the hand-over and the line handler it reaches go away.
  deviceLink_.Disconnect();
  if (link_.Port) link_.Port->Close();
  central_.Stop();
}

// The order matters: the prefix is loaded before the data file is named after it, and the
// remaining settings before they are applied to the connection. The inner catches let the start go
// on with a part missing; an exception elsewhere ends it early.
Program::StartUp Program::Start() {
  try {
    try {
      LoadConnectAndPrefix(ini_, settings_);
    } catch (const std::exception& error) {
      // A stored protected string this user cannot open: said once, and the
      // start goes on with an empty connection string (the prefix is loaded).
      messages_.ShowError(error.what());
    }
    const std::string& dir = options_.programDirectory;
    const std::string runLogName = MakeDatedFileName(dir, "ZQXWDB", ".log");
    const std::string dataFileName = MakeDatedFileName(dir, settings_.TextFilePrefix, ".txt");
    files_ = DatedFiles(runLogName, dataFileName);
    dataFilePrefix_ = settings_.TextFilePrefix;

    for (const std::string& name : options_.instanceLocks) {
      auto lock = std::make_unique<NamedMutex>(name);
      // Locks taken before this one stay in instanceLocks_ until the program object goes, even
      // though the start has failed.
      if (lock->AlreadyExisted()) return StartUp::AlreadyRunning;
      instanceLocks_.push_back(std::move(lock));
    }

    LoadFileAndKind(ini_, settings_);
    kindLoaded_ = true;
    try {
      LoadGuardedGroup(ini_, settings_);
    } catch (const std::exception& error) {
      messages_.ShowMessage(error.what());
    }
    ApplyConnectionSettings(settings_, ADOC1_);
    ListPorts();
  } catch (const std::exception& error) {
    messages_.ShowError(error.what());
    return StartUp::EndedEarly;
  }
  return StartUp::Ready;
}

// Builds the port list anew, so it can be called again: number 3 becomes "COM3" with the device
// its mapping gives.
void Program::ListPorts() {
  const std::vector<int> numbers = options_.listPorts(ini_.FileName());
  const PortMappings mappings = ReadPortMappings(ini_.FileName());  // one read for every port
  ports_.clear();
  for (int number : numbers) {
    ports_.push_back({"COM" + std::to_string(number), DevicePathForPort(number, mappings)});
  }
  LoadPortName(ini_, settings_);
  portsListed_ = true;
}

void Program::ApplyDefinedString(const std::string& narrow, ChoiceBox& tableBox) {
  // A string that cannot be stored is refused before anything changes.
  StoredConnectionString(narrow);
  ADOC1_.Close();
  ADOC1_.SetConnectionString(narrow);
  settings_.ConnectionString = narrow;
  // Saved before the source is opened, so a string that fails to open stays defined and stored.
  SaveConnectionString(ini_, narrow);
  try {
    ADOC1_.Open();
    // Copied before the list is filled, because FillTableList is handed the box itself.
    const std::string table = tableBox.text;
    FillTableList(ADOC1_, tableBox);
    // The table stays chosen when the new source has it.
    tableBox.text = TableOfSource(tableBox.list, table);
    // Reached only when the source opened and its tables were listed; otherwise the compare table
    // keeps its earlier name.
    settings_.CompareTable = tableBox.text;
  } catch (const Abort&) {
    // Interrupted by a stop: the program is ending, nothing to tell.
  } catch (const std::exception& error) {
    messages_.ShowMessage(error.what());
  }
}

// A device path is held in the settings but not saved yet: CommitPortName later turns it into a
// port name and saves that.
void Program::SetPortNameByUser(const std::string& narrow) {
  settings_.PortName = narrow;
  if (!IsDevicePath(narrow)) SavePortName(ini_, narrow);
}

const std::string& Program::CommitPortName() {
  if (IsDevicePath(settings_.PortName)) {
    settings_.PortName = PortNameForDevice(settings_.PortName, ini_.FileName());
    SavePortName(ini_, settings_.PortName);
  }
  return settings_.PortName;
}

void Program::SaveAndEndLink() {
  // Comes before SaveSettings, so that the settings are saved with a port name in place of a
  // device path.
  CommitPortName();
  SaveSettings(ini_, settings_);
  if (deviceLink_.IsLinked()) deviceLink_.Disconnect();
}

// Takes the file name up to its first dot and lower-cases ASCII letters after the first character:
// "/opt/SCANNER.v2.exe" gives "Scanner".
std::string ApplicationTitle(const std::string& executablePath) {
  const std::size_t slash = executablePath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) name[i] = static_cast<char>(std::tolower(c));
  }
  return name;
}

}  // namespace zqx
