#include "options/CentralSettings.h"

#include "options/ConfigFile.h"
#include "platform/SecretStore.h"

namespace zqx {

CentralSettings LoadCentralSettings(const TIniFile& ini) {
  CentralSettings central;
  central.table = ini.ReadString(kCentralSection, "table", "");
  if (central.table.empty()) central.table = kDefaultCentralTable;
  central.station = ini.ReadString(kCentralSection, "station", "");
  central.connect = UnprotectConnectionString(ini.ReadString(kCentralSection, "connect", ""));
  return central;
}

void SaveCentralConnect(const TIniFile& ini, const std::string& narrow) {
  ini.WriteString(kCentralSection, "connect", StoredConnectionString(narrow));
}

}  // namespace zqx
