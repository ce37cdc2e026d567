#include "options/ConfigFile.h"

#include <optional>

#include "platform/Error.h"
#include "platform/SecretStore.h"

namespace zqx {
namespace {

constexpr const char* kDatabase = "database";
constexpr const char* kMessage = "Message";
constexpr const char* kCom = "COM";
constexpr const char* kAutoConnect = "autoConnect";

// True when "connect" does not hold the string yet. A stored string this
// user cannot open is kept while the field holds none.
bool ConnectionStringChanged(const IniFile& ini, const std::string& narrow) {
  const std::string stored = ini.ReadString(kDatabase, "connect", "");
  try {
    return UnprotectConnectionString(stored) != narrow;
  } catch (const std::exception&) {
    return !narrow.empty();
  }
}

}  // namespace

std::string ConfigFilePath(const std::string& programDirectory) {
  if (programDirectory.empty()) return kConfigFileName;
  const char last = programDirectory.back();
  const bool hasSeparator = last == '/' || last == '\\';
  return programDirectory + (hasSeparator ? "" : "/") + kConfigFileName;
}

void LoadConnectAndPrefix(const IniFile& ini, Settings& settings) {
  const std::string stored = ini.ReadString(kDatabase, "connect", "");
  settings.TextFilePrefix = ini.ReadString(kDatabase, "WriteFILE", "");
  settings.ConnectionString.clear();
  settings.ConnectionString = UnprotectConnectionString(stored);
}

void LoadFileAndKind(const IniFile& ini, Settings& settings) {
  settings.DatabaseFile = ini.ReadString(kDatabase, "dbfileName", "");
  settings.Kind = NormaliseKind(ini.ReadInteger(kDatabase, "dbType", 2));
}

void LoadGuardedGroup(const IniFile& ini, Settings& settings) {
  settings.CompareTable = ini.ReadString(kDatabase, "cmptable", "");
  settings.CompareField = ini.ReadString(kDatabase, "cmpfield", "");
  settings.CompareEnabled = ini.ReadBool(kDatabase, "comp", false);
  settings.Return1Enabled = ini.ReadBool(kDatabase, "compret1", false);
  settings.Return2Enabled = ini.ReadBool(kDatabase, "compret2", false);
  settings.Return3Enabled = ini.ReadBool(kDatabase, "compret3", false);
  settings.WriteEnabled = ini.ReadBool(kDatabase, "input", false);
  settings.DateColumn = ini.ReadBool(kDatabase, "DateField", false);
  settings.Return1Column = ini.ReadString(kDatabase, "cmpretfield1", "");
  settings.Return2Column = ini.ReadString(kDatabase, "cmpretfield2", "");
  settings.Return3Column = ini.ReadString(kDatabase, "cmpretfield3", "");
  settings.LineSpacing = NormaliseLineSpacing(ini.ReadInteger(kDatabase, "LineSpace", 0));
  settings.Return1Label = ini.ReadString(kDatabase, "filedName1", "");
  settings.Return2Label = ini.ReadString(kDatabase, "filedName2", "");
  settings.Return3Label = ini.ReadString(kDatabase, "filedName3", "");
  settings.AutoCloseEnabled = ini.ReadBool(kMessage, "AUTO", true);
  settings.AutoCloseSeconds = ClampAutoCloseSeconds(ini.ReadInteger(kMessage, "AUTOClose", 2));
}

void LoadOfflineCopy(const IniFile& ini, Settings& settings) {
  settings.OfflineEnabled = ini.ReadBool(kDatabase, "offline", false);
  settings.OfflineMinutes = ClampOfflineMinutes(ini.ReadInteger(kDatabase, "offlineMinutes", 15));
  settings.OfflineMaxAgeHours = ClampOfflineMaxAgeHours(ini.ReadInteger(kDatabase, "offlineMaxAgeHours", 24));
}

void LoadPortName(const IniFile& ini, Settings& settings) {
  settings.PortName = ini.ReadString(kCom, "COM", "COM1");
  settings.AutoConnect = ini.ReadBool(kCom, kAutoConnect, false);
}

void SaveSettings(const IniFile& ini, const Settings& settings) {
  std::optional<std::string> connect;
  if (ConnectionStringChanged(ini, settings.ConnectionString)) {
    connect = StoredConnectionString(settings.ConnectionString);
  }
  ini.WriteString(kCom, "COM", settings.PortName);
  ini.WriteBool(kCom, kAutoConnect, settings.AutoConnect);
  ini.WriteString(kDatabase, "dbfileName", settings.DatabaseFile);
  ini.WriteInteger(kDatabase, "dbType", settings.Kind);
  ini.WriteBool(kDatabase, "comp", settings.CompareEnabled);
  ini.WriteBool(kDatabase, "compret1", settings.Return1Enabled);
  ini.WriteBool(kDatabase, "compret2", settings.Return2Enabled);
  ini.WriteBool(kDatabase, "compret3", settings.Return3Enabled);
  ini.WriteBool(kDatabase, "input", settings.WriteEnabled);
  ini.WriteBool(kDatabase, "DateField", settings.DateColumn);
  ini.WriteString(kDatabase, "cmptable", settings.CompareTable);
  ini.WriteString(kDatabase, "cmpfield", settings.CompareField);
  ini.WriteString(kDatabase, "cmpretfield1", settings.Return1Column);
  ini.WriteString(kDatabase, "cmpretfield2", settings.Return2Column);
  ini.WriteString(kDatabase, "cmpretfield3", settings.Return3Column);
  ini.WriteInteger(kDatabase, "LineSpace", settings.LineSpacing);
  ini.WriteString(kDatabase, "filedName1", settings.Return1Label);
  ini.WriteString(kDatabase, "filedName2", settings.Return2Label);
  ini.WriteString(kDatabase, "filedName3", settings.Return3Label);
  if (connect) ini.WriteString(kDatabase, "connect", *connect);
  ini.WriteString(kDatabase, "WriteFILE", settings.TextFilePrefix);
  ini.WriteBool(kMessage, "AUTO", settings.AutoCloseEnabled);
  ini.WriteInteger(kMessage, "AUTOClose", settings.AutoCloseSeconds);
}

void CheckConnectValueLength(const std::string& value) {
  if (value.size() <= kProfileValueMaxBytes) return;
  throw Error(MessageId::ConnectionStringTooLong,
              {std::to_string(value.size()), std::to_string(kProfileValueMaxBytes)});
}

std::string StoredConnectionString(const std::string& narrow, SealFor sealFor) {
  std::string stored = ProtectConnectionString(narrow, sealFor);
  CheckConnectValueLength(stored);
  return stored;
}

void SaveConnectionString(const IniFile& ini, const std::string& narrow, SealFor sealFor) {
  ini.WriteString(kDatabase, "connect", StoredConnectionString(narrow, sealFor));
}

void SavePortName(const IniFile& ini, const std::string& portName) {
  ini.WriteString(kCom, "COM", portName);
}

void SaveAutoConnect(const IniFile& ini, bool on) { ini.WriteBool(kCom, kAutoConnect, on); }

}  // namespace zqx
