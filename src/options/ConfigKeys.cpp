/*
 * Holds one constant table that says how each setting is stored, and small readers that take a
 * value from the settings file as its row describes. A caller names a key by its Key value; KeyOf
 * finds the row by plain indexing, and the row supplies section, name, default and normaliser.
 * Rows with a field function also tie a key to a member of Settings, so that loading and saving
 * can walk the table. The indexing holds only while the rows stand in the order of Key, which is
 * checked at compile time.
 */
#include "options/ConfigKeys.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "options/CentralSettings.h"
#include "platform/AsciiCase.h"
#include "platform/SecretStore.h"

namespace zqx {
namespace {

// Makes one plain function for a member of Settings, so that a constant row can hold its address
// and the object comes with the call. The member's type picks the alternative of SettingsField: a
// bool member gives bool*, which LoadStep fills through ReadKeyFlag.
template <auto member>
SettingsField Field(Settings& settings) {
  return &(settings.*member);
}

// The same for a member of one entry of Settings::returns. The index counts from 0 but the key
// names from 1, so compret1 uses index 0 and compret3 index 2.
template <std::size_t index, auto member>
SettingsField ReturnOptionField(Settings& settings) {
  return &(settings.returns[index].*member);
}

// What `config show` prints for a missing [central] station: the name is
// made from this host and folder when the bridge starts.
constexpr const char* kStationShownDefault = "(host:folder)";

constexpr const char* kDatabase = "database";
constexpr const char* kMessage = "Message";
constexpr const char* kCom = "COM";
constexpr const char* kEvents = "events";

// The initialisers of a row must follow the order in which ConfigKey declares its members. A row
// with savedAt needs a field, because SavedForm calls it untested; a row with a range unit needs
// normalise, because BroughtIntoRangeFindings calls it untested. The savedAt numbers run from 1 to
// 23 without a repeat and are independent of the row order: connect is the first row but the
// twentieth value in the save. The offline rows have a field but no savedAt, so they are loaded
// and not saved at quit.
constexpr ConfigKey kKeys[] = {
    {.id = Key::DatabaseConnect, .section = kDatabase, .name = "connect", .type = KeyType::Text,
     .secret = KeySecret::ConnectionString, .setOn = SetOn::DatabasePage, .readAt = ReadAt::ConnectAndPrefix,
     .savedAt = 20, .field = Field<&Settings::ConnectionString>},
    {.id = Key::TextFilePrefix, .section = kDatabase, .name = "WriteFILE", .type = KeyType::Text,
     .setOn = SetOn::WritePage, .readAt = ReadAt::ConnectAndPrefix, .savedAt = 21,
     .field = Field<&Settings::TextFilePrefix>},
    {.id = Key::DatabaseFile, .section = kDatabase, .name = "dbfileName", .type = KeyType::Text,
     .setOn = SetOn::DatabasePage, .readAt = ReadAt::FileAndKind, .savedAt = 3,
     .field = Field<&Settings::DatabaseFile>},
    {.id = Key::Kind, .section = kDatabase, .name = "dbType", .type = KeyType::Integer,
     .defaultNumber = kDefaultKind, .normalise = NormaliseKind, .setOn = SetOn::DatabasePage,
     .readAt = ReadAt::FileAndKind, .savedAt = 4, .field = Field<&Settings::Kind>},
    {.id = Key::CompareTable, .section = kDatabase, .name = "cmptable", .type = KeyType::Text,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 11,
     .field = Field<&Settings::CompareTable>},
    {.id = Key::CompareField, .section = kDatabase, .name = "cmpfield", .type = KeyType::Text,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 12,
     .field = Field<&Settings::CompareField>},
    {.id = Key::CompareEnabled, .section = kDatabase, .name = "comp", .type = KeyType::Flag,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 5,
     .field = Field<&Settings::CompareEnabled>},
    {.id = Key::Return1Enabled, .section = kDatabase, .name = "compret1", .type = KeyType::Flag,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 6,
     .field = ReturnOptionField<0, &ReturnOption::enabled>},
    {.id = Key::Return2Enabled, .section = kDatabase, .name = "compret2", .type = KeyType::Flag,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 7,
     .field = ReturnOptionField<1, &ReturnOption::enabled>},
    {.id = Key::Return3Enabled, .section = kDatabase, .name = "compret3", .type = KeyType::Flag,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 8,
     .field = ReturnOptionField<2, &ReturnOption::enabled>},
    {.id = Key::WriteEnabled, .section = kDatabase, .name = "input", .type = KeyType::Flag,
     .setOn = SetOn::WritePage, .readAt = ReadAt::GuardedGroup, .savedAt = 9,
     .field = Field<&Settings::WriteEnabled>},
    {.id = Key::DateColumn, .section = kDatabase, .name = "DateField", .type = KeyType::Flag,
     .setOn = SetOn::WritePage, .readAt = ReadAt::GuardedGroup, .savedAt = 10,
     .field = Field<&Settings::DateColumn>},
    {.id = Key::Return1Column, .section = kDatabase, .name = "cmpretfield1", .type = KeyType::Text,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 13,
     .field = ReturnOptionField<0, &ReturnOption::column>},
    {.id = Key::Return2Column, .section = kDatabase, .name = "cmpretfield2", .type = KeyType::Text,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 14,
     .field = ReturnOptionField<1, &ReturnOption::column>},
    {.id = Key::Return3Column, .section = kDatabase, .name = "cmpretfield3", .type = KeyType::Text,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 15,
     .field = ReturnOptionField<2, &ReturnOption::column>},
    {.id = Key::LineSpacing, .section = kDatabase, .name = "LineSpace", .type = KeyType::Integer,
     .normalise = NormaliseLineSpacing, .setOn = SetOn::MessagePage, .readAt = ReadAt::GuardedGroup,
     .savedAt = 16, .field = Field<&Settings::LineSpacing>},
    {.id = Key::Return1Label, .section = kDatabase, .name = "filedName1", .type = KeyType::Text,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 17,
     .field = ReturnOptionField<0, &ReturnOption::label>},
    {.id = Key::Return2Label, .section = kDatabase, .name = "filedName2", .type = KeyType::Text,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 18,
     .field = ReturnOptionField<1, &ReturnOption::label>},
    {.id = Key::Return3Label, .section = kDatabase, .name = "filedName3", .type = KeyType::Text,
     .setOn = SetOn::ComparePage, .readAt = ReadAt::GuardedGroup, .savedAt = 19,
     .field = ReturnOptionField<2, &ReturnOption::label>},
    {.id = Key::AutoCloseEnabled, .section = kMessage, .name = "AUTO", .type = KeyType::Flag,
     .defaultNumber = kDefaultAutoCloseEnabled ? 1 : 0, .setOn = SetOn::MessagePage,
     .readAt = ReadAt::GuardedGroup, .savedAt = 22, .field = Field<&Settings::AutoCloseEnabled>},
    {.id = Key::AutoCloseSeconds, .section = kMessage, .name = "AUTOClose", .type = KeyType::Integer,
     .defaultNumber = kDefaultAutoCloseSeconds, .normalise = ClampAutoCloseSeconds,
     .range = {kMinAutoCloseSeconds, kMaxAutoCloseSeconds, "seconds"}, .setOn = SetOn::MessagePage,
     .readAt = ReadAt::GuardedGroup, .savedAt = 23, .field = Field<&Settings::AutoCloseSeconds>},
    {.id = Key::PortName, .section = kCom, .name = "COM", .type = KeyType::Text, .defaultText = kDefaultPortName,
     .setOn = SetOn::ConnectPage, .readAt = ReadAt::PortList, .savedAt = 1, .field = Field<&Settings::PortName>},
    {.id = Key::AutoConnect, .section = kCom, .name = "autoConnect", .type = KeyType::Flag,
     .setOn = SetOn::ConnectPage, .readAt = ReadAt::PortList, .savedAt = 2, .field = Field<&Settings::AutoConnect>},
    {.id = Key::PortDevices, .section = "Ports", .name = "COM<n>", .type = KeyType::PortMap},
    {.id = Key::OfflineEnabled, .section = kDatabase, .name = "offline", .type = KeyType::Flag,
     .readAt = ReadAt::OfflineCopy, .field = Field<&Settings::OfflineEnabled>},
    {.id = Key::OfflineMinutes, .section = kDatabase, .name = "offlineMinutes", .type = KeyType::Integer,
     .defaultNumber = kDefaultOfflineMinutes, .normalise = ClampOfflineMinutes,
     .range = {kMinOfflineMinutes, kMaxOfflineMinutes, "minutes"}, .readAt = ReadAt::OfflineCopy,
     .field = Field<&Settings::OfflineMinutes>},
    {.id = Key::OfflineMaxAgeHours, .section = kDatabase, .name = "offlineMaxAgeHours", .type = KeyType::Integer,
     .defaultNumber = kDefaultOfflineMaxAgeHours, .normalise = ClampOfflineMaxAgeHours,
     .range = {kMinOfflineMaxAgeHours, kMaxOfflineMaxAgeHours, "hours"}, .readAt = ReadAt::OfflineCopy,
     .field = Field<&Settings::OfflineMaxAgeHours>},
    {.id = Key::EventsMqtt, .section = kEvents, .name = "mqtt", .type = KeyType::Text},
    {.id = Key::EventsTopic, .section = kEvents, .name = "topic", .type = KeyType::Text},
    {.id = Key::EventsUser, .section = kEvents, .name = "user", .type = KeyType::Text},
    {.id = Key::EventsPassword, .section = kEvents, .name = "password", .type = KeyType::Text,
     .secret = KeySecret::Password},
    {.id = Key::EventsTls, .section = kEvents, .name = "tls", .type = KeyType::Flag},
    {.id = Key::EventsCafile, .section = kEvents, .name = "cafile", .type = KeyType::Text},
    {.id = Key::StatusListen, .section = "status", .name = "listen", .type = KeyType::Text},
    {.id = Key::CentralConnect, .section = kCentralSection, .name = "connect", .type = KeyType::Text,
     .secret = KeySecret::ConnectionString},
    {.id = Key::CentralTable, .section = kCentralSection, .name = "table", .type = KeyType::Text,
     .defaultText = kDefaultCentralTable},
    {.id = Key::CentralStation, .section = kCentralSection, .name = "station", .type = KeyType::Text,
     .shownDefault = kStationShownDefault},
};

// Row i describes key i, so KeyOf can index the table.
constexpr bool RowsInTheOrderOfKey() {
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    // A row at the wrong place makes id and position differ, and the build stops before KeyOf can
    // hand out another key's row.
    if (static_cast<std::size_t>(kKeys[i].id) != i) return false;
  }
  return true;
}
static_assert(RowsInTheOrderOfKey(), "the rows of kKeys follow the order of Key");
// The order check passes when rows are missing at the end, so the count is compared too.
// CentralStation stands here as the last Key; a key added after it has to take its place in this
// line.
static_assert(std::size(kKeys) == static_cast<std::size_t>(Key::CentralStation) + 1, "a row for every Key");

bool SameName(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase(a, b);
}

}  // namespace

std::string ConfigKey::DefaultShown() const {
  // Both number types print defaultNumber, so a flag that is off by default prints 0. For text the
  // shown form goes first: station prints "(host:folder)" although reading the missing key gives
  // an empty text.
  if (type == KeyType::Integer || type == KeyType::Flag) return std::to_string(defaultNumber);
  return shownDefault ? shownDefault : defaultText;
}

std::span<const ConfigKey> ConfigKeys() { return kKeys; }

// There is no search and no range check: the compile-time checks above make a row's position equal
// to the number of its Key.
const ConfigKey& KeyOf(Key id) { return kKeys[static_cast<std::size_t>(id)]; }

const ConfigKey* FindKey(std::string_view section, std::string_view name) {
  for (const ConfigKey& key : kKeys) {
    // The port map's name, COM<n>, is a pattern and not a real key, so it is left out. The section
    // is compared as well, because connect stands in both [database] and [central].
    if (key.type != KeyType::PortMap && SameName(key.section, section) && SameName(key.name, name)) return &key;
  }
  return nullptr;
}

std::vector<std::string> ConfigSections() {
  std::vector<std::string> sections;
  for (const ConfigKey& key : kKeys) {
    // The whole list is searched, not just its last entry, because the offline rows return to
    // [database] after [Ports].
    if (std::find(sections.begin(), sections.end(), key.section) == sections.end()) sections.push_back(key.section);
  }
  return sections;
}

std::string ReadKeyText(const IniFile& ini, Key id) {
  const ConfigKey& key = KeyOf(id);
  // The default replaces a missing key, not an empty one; a caller that wants it for both adds
  // that itself, as LoadCentralSettings does for the table.
  return ini.ReadString(key.section, key.name, key.defaultText);
}

int ReadKeyNumber(const IniFile& ini, Key id) {
  const ConfigKey& key = KeyOf(id);
  return ini.ReadInteger(key.section, key.name, key.defaultNumber);
}

int ReadKeyNormalised(const IniFile& ini, Key id) {
  const int read = ReadKeyNumber(ini, id);
  // The default passes through normalise as well, since ReadKeyNumber has already put it in. A
  // dbType of 7 is read as 7 and comes back as 2.
  return KeyOf(id).normalise ? KeyOf(id).normalise(read) : read;
}

bool ReadKeyFlag(const IniFile& ini, Key id) {
  const ConfigKey& key = KeyOf(id);
  // Flags share defaultNumber with integers, so a default other than 0 means on.
  return ini.ReadBool(key.section, key.name, key.defaultNumber != 0);
}

std::string OpenStoredValue(const ConfigKey& key, const std::string& stored) {
  // Every secret kind but Password takes the connection-string way, None included, so callers
  // walking the table test for None first.
  return key.secret == KeySecret::Password ? UnprotectSecret(stored) : UnprotectConnectionString(stored);
}

}  // namespace zqx
