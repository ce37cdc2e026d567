#pragma once
// Every key of ConFig.INI, described once: its section and name, the type
// and default of its value, how a stored value is brought into its values,
// whether it is kept encrypted, where a person sets it, when the program
// reads it and when it writes it back. Loading and saving the file,
// `zqxlink config set/show/check` and the reference docs/config.md all
// follow this table. Texts are narrow.

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options/Settings.h"
#include "platform/ProfileIni.h"

namespace zqx {

// Each key, in the order the program reads them (and `config show` lists them).
enum class Key {
  DatabaseConnect,
  TextFilePrefix,
  DatabaseFile,
  Kind,
  CompareTable,
  CompareField,
  CompareEnabled,
  Return1Enabled,
  Return2Enabled,
  Return3Enabled,
  WriteEnabled,
  DateColumn,
  Return1Column,
  Return2Column,
  Return3Column,
  LineSpacing,
  Return1Label,
  Return2Label,
  Return3Label,
  AutoCloseEnabled,
  AutoCloseSeconds,
  PortName,
  AutoConnect,
  PortDevices,
  OfflineEnabled,
  OfflineMinutes,
  OfflineMaxAgeHours,
  EventsMqtt,
  EventsTopic,
  EventsUser,
  EventsPassword,
  EventsTls,
  EventsCafile,
  StatusListen,
  CentralConnect,
  CentralTable,
  CentralStation,
};

enum class KeyType {
  Text,
  Integer,
  Flag,     // written 1 or 0; any whole number but 0 reads as on
  PortMap,  // a section of COM<n>=device keys, one per port
};

// How a value is kept in the file.
enum class KeySecret {
  None,
  ConnectionString,  // sealed for the user when it holds a password, otherwise kept as it is
  Password,          // always sealed
};

// Where a person sets the key: a page of the window, or only in the file
// (by hand or with `zqxlink config set`).
enum class SetOn { ConnectPage, DatabasePage, WritePage, ComparePage, MessagePage, FileOnly };

// The step of the start-up that reads the key into Settings; OwnService:
// the service the key configures reads it.
enum class ReadAt { ConnectAndPrefix, FileAndKind, GuardedGroup, PortList, OfflineCopy, OwnService };

// A number's values when a stored one outside them is brought to the nearer
// end; unit names them in `config check` ("seconds go from 1 to 10").
struct ValueRange {
  int min = 0;
  int max = 0;
  const char* unit = nullptr;
};

// The Settings field a key loads into and is saved from.
using SettingsField = std::variant<std::monostate, std::string*, bool*, int*>;

struct ConfigKey {
  Key id;
  const char* section;
  const char* name;
  KeyType type;
  const char* defaultText = "";  // Text: the value of a missing key
  // Text: what `config show` prints for a missing key whose value the bridge
  // makes when it starts; nullptr: defaultText.
  const char* shownDefault = nullptr;
  int defaultNumber = 0;  // Integer and Flag: the value of a missing, empty or non-numeric key
  int (*normalise)(int) = nullptr;  // a stored number brought into its values; nullptr: as read
  ValueRange range = {};            // set when normalise clamps to a range
  KeySecret secret = KeySecret::None;
  SetOn setOn = SetOn::FileOnly;
  ReadAt readAt = ReadAt::OwnService;
  int savedAt = 0;  // its place in the save at quit, from 1; 0: that save leaves it alone
  SettingsField (*field)(Settings&) = nullptr;  // nullptr: not a field of Settings

  // The default as `config show` prints it.
  std::string DefaultShown() const;
};

// Every key, in the order of Key.
std::span<const ConfigKey> ConfigKeys();
const ConfigKey& KeyOf(Key id);

// The key of that section and name as the file matches them (letter case
// ignored); nullptr when the program reads no such key.
const ConfigKey* FindKey(std::string_view section, std::string_view name);

// The sections the program reads, in the order their first key comes.
std::vector<std::string> ConfigSections();

// The stored text of a key, its default when missing.
std::string ReadKeyText(const IniFile& ini, Key id);
// A number as the file reads it (the default when missing, empty or not a
// number), before normalise.
int ReadKeyNumber(const IniFile& ini, Key id);
// The number brought into its values.
int ReadKeyNormalised(const IniFile& ini, Key id);
bool ReadKeyFlag(const IniFile& ini, Key id);

// A protected key's value from its stored form: a sealed one is opened, any
// other is returned as it is. Throws zqx::Error when it cannot be opened.
std::string OpenStoredValue(const ConfigKey& key, const std::string& stored);

}  // namespace zqx
