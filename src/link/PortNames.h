#pragma once
// Which device a port number opens. On Windows it is always "\\.\COM<n>". On
// other systems key COM<n> of section [Ports] in the settings file names the
// device when present (e.g. COM7=/dev/serial/by-id/usb-...); otherwise
// COM1-COM99 are /dev/ttyS0-ttyS98, COM100-COM199 /dev/ttyUSB0-ttyUSB99 and
// COM200-COM299 /dev/ttyACM0-ttyACM99. Other numbers have no device.

#include <map>
#include <string>

namespace zqx {

inline constexpr const char* kPortsSection = "Ports";

// The device for a port number without the settings file; empty when none.
std::string DefaultDevicePathForPort(int number);

// The device for a port number: the [Ports] entry of the settings file at
// iniPath when it has one (an empty iniPath reads no file), otherwise the
// default. Empty when the number has no device.
std::string DevicePathForPort(int number, const std::string& iniPath);

// The [Ports] entries of the settings file at iniPath, port number to
// device, read in one pass (entries with an empty device left out); none for
// an empty iniPath or a missing file.
using PortMappings = std::map<int, std::string>;
PortMappings ReadPortMappings(const std::string& iniPath);

// The device for a port number under mappings read before: the same as
// DevicePathForPort with the file they were read from.
std::string DevicePathForPort(int number, const PortMappings& mappings);

// The port number whose default device is devicePath ("/dev/ttyUSB3" gives
// 103); 0 when the path is not one of the default devices.
int PortForDefaultDevicePath(const std::string& devicePath);

}  // namespace zqx
