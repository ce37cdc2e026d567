/*
 * Loads the central table's settings with their fallbacks, builds a name for a station that has
 * none, and stores a new connection string at once in its protected form.
 */
#include "options/CentralSettings.h"

#include "options/ConfigFile.h"
#include "options/ConfigKeys.h"
#include "platform/HostName.h"

namespace zqx {

CentralSettings LoadCentralSettings(const IniFile& ini) {
  CentralSettings central;
  central.table = ReadKeyText(ini, Key::CentralTable);
  // ReadKeyText gives the default for a missing key only; a key present but empty comes back empty
  // and gets it here.
  if (central.table.empty()) central.table = kDefaultCentralTable;
  central.station = ReadKeyText(ini, Key::CentralStation);
  central.connect = OpenStoredValue(KeyOf(Key::CentralConnect), ReadKeyText(ini, Key::CentralConnect));
  return central;
}

std::string DefaultStation(const std::string& programFolder) {
  std::string folder = programFolder;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // With the trailing separator gone, "C:/apps/counter1/" becomes "counter1" here.
  const std::size_t separator = folder.find_last_of("/\\");
  if (separator != std::string::npos) folder.erase(0, separator + 1);
  // A drive's root ("C:") or the root names no folder: the host alone.
  if (folder.empty() || folder.back() == ':') return HostName();
  return HostName() + ":" + folder;
}

void SaveCentralConnect(const IniFile& ini, const std::string& narrow, SealFor sealFor) {
  const ConfigKey& key = KeyOf(Key::CentralConnect);
  ini.WriteString(key.section, key.name, StoredProtectedValue(key, narrow, sealFor));
}

}  // namespace zqx
