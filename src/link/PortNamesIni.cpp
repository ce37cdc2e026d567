/*
 * Resolves port numbers to devices and devices to port names, letting the [Ports] section of the
 * settings file override the built-in numbering. One DevicePathForPort overload reads a single key
 * from the file; the other uses a map that ReadPortMappings filled earlier. PortNameForDevice goes
 * the opposite way and is the one function here that writes to the file. Nothing is cached, so a
 * call given a path sees the file as it is at that moment.
 */
#include <charconv>

#include "link/PortNames.h"
#include "options/NetAddress.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/ProfileIni.h"

namespace zqx {
namespace {

// The number of a key COM<n> (letter case ignored, n in plain decimal as a
// read of that port asks for it); 0 for any other key.
int PortNumberOfKey(const std::string& key) {
  if (key.size() < 4 || !StartsWithIgnoringAsciiCase(key, "COM")) return 0;
  int number = 0;
  const char* first = key.data() + 3;
  const char* last = key.data() + key.size();
  auto [end, error] = std::from_chars(first, last, number);
  // The round trip through to_string admits only the plain spelling: COM7 gives 7, but COM07
  // compares "7" with "07" and gives 0. COM7x fails earlier, because parsing stops before the end.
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
    // Keys differing only in case give the same number; emplace then keeps the first.
    const int number = PortNumberOfKey(key);
    // An empty entry keeps the default device.
    if (number != 0 && !device.empty()) mappings.emplace(number, std::move(device));
  }
  return mappings;
}

std::string DevicePathForPort(int number, const PortMappings& mappings) {
  if (const auto it = mappings.find(number); it != mappings.end() && MappingApplies(it->second)) {
    return it->second;
  }
  return DefaultDevicePathForPort(number);
}

std::string DevicePathForPort(int number, const std::string& iniPath) {
  if (!iniPath.empty()) {
    std::string mapped = IniFile(iniPath).ReadString(kPortsSection, PortNameOfNumber(number), "");
    if (!mapped.empty() && MappingApplies(mapped)) return mapped;
  }
  return DefaultDevicePathForPort(number);
}

std::string PortNameForDevice(const std::string& text, const std::string& iniPath) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) throw Error(MessageId::NoDevicePath);
  const std::string devicePath = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
  const PortMappings mappings = ReadPortMappings(iniPath);
  auto mapping = [&mappings](int number) {
    const auto it = mappings.find(number);
    return it == mappings.end() ? std::string() : it->second;
  };
  // The map is ordered, so a device listed under several numbers gets the lowest.
  for (const auto& [number, device] : mappings) {
    if (device == devicePath) return PortNameOfNumber(number);
  }
  const int standard = PortForDefaultDevicePath(devicePath);
  if (standard != 0 && mapping(standard).empty()) return PortNameOfNumber(standard);
  for (int number = kFirstFreePortNumber; number <= kLastPortNumber; ++number) {
    if (!mapping(number).empty()) continue;
    IniFile(iniPath).WriteString(kPortsSection, PortNameOfNumber(number), devicePath);
    return PortNameOfNumber(number);
  }
  throw Error(MessageId::NoFreePortNumber, {codepage::NarrowToUtf8(devicePath)});
}

}  // namespace zqx
