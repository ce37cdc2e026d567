#include "link/PortNames.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/ProfileIni.h"

namespace zqx {
namespace {

std::string PortKey(int number) { return "COM" + std::to_string(number); }

}  // namespace

std::string DevicePathForPort(int number, const std::string& iniPath) {
#ifndef _WIN32
  if (!iniPath.empty()) {
    std::string mapped = TIniFile(iniPath).ReadString(kPortsSection, PortKey(number), "");
    if (!mapped.empty()) return mapped;
  }
#else
  (void)iniPath;
#endif
  return DefaultDevicePathForPort(number);
}

std::string PortNameForDevice(const std::string& text, const std::string& iniPath) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) throw Error("No device path given");
  const std::string devicePath = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
  const TIniFile ini(iniPath);
  auto mapping = [&ini](int number) { return ini.ReadString(kPortsSection, PortKey(number), ""); };
  for (int number = 1; number <= kLastPortNumber; ++number) {
    if (mapping(number) == devicePath) return PortKey(number);
  }
  const int standard = PortForDefaultDevicePath(devicePath);
  if (standard != 0 && mapping(standard).empty()) return PortKey(standard);
  for (int number = kFirstFreePortNumber; number <= kLastPortNumber; ++number) {
    if (!mapping(number).empty()) continue;
    ini.WriteString(kPortsSection, PortKey(number), devicePath);
    return PortKey(number);
  }
  throw Error("No free port number in [Ports] for " + codepage::NarrowToUtf8(devicePath));
}

}  // namespace zqx
