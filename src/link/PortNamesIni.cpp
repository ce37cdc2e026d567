#include "link/PortNames.h"
#include "platform/ProfileIni.h"

namespace zqx {

std::string DevicePathForPort(int number, const std::string& iniPath) {
#ifndef _WIN32
  if (!iniPath.empty()) {
    std::string mapped =
        TIniFile(iniPath).ReadString(kPortsSection, "COM" + std::to_string(number), "");
    if (!mapped.empty()) return mapped;
  }
#else
  (void)iniPath;
#endif
  return DefaultDevicePathForPort(number);
}

}  // namespace zqx
