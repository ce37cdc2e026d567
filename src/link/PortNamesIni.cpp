#include <charconv>

#include "link/PortNames.h"
#include "platform/ProfileIni.h"

namespace zqx {
namespace {

// The number of a key COM<n> (letter case ignored, n in plain decimal as a
// read of that port asks for it); 0 for any other key.
int PortNumberOfKey(const std::string& key) {
  if (key.size() < 4) return 0;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (upper(key[0]) != 'C' || upper(key[1]) != 'O' || upper(key[2]) != 'M') return 0;
  int number = 0;
  const char* first = key.data() + 3;
  const char* last = key.data() + key.size();
  auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last || number <= 0 || std::to_string(number) != std::string(first, last)) {
    return 0;
  }
  return number;
}

}  // namespace

PortMappings ReadPortMappings(const std::string& iniPath) {
  PortMappings mappings;
  if (iniPath.empty()) return mappings;
  for (auto& [key, device] : GetProfileSection(iniPath, kPortsSection)) {
    const int number = PortNumberOfKey(key);
    // An empty entry keeps the default device.
    if (number != 0 && !device.empty()) mappings.emplace(number, std::move(device));
  }
  return mappings;
}

std::string DevicePathForPort(int number, const PortMappings& mappings) {
#ifndef _WIN32
  if (const auto it = mappings.find(number); it != mappings.end()) return it->second;
#else
  (void)mappings;
#endif
  return DefaultDevicePathForPort(number);
}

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
