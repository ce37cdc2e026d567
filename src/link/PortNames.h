#pragma once
// Which device a port number opens. On Windows it is "\\.\COM<n>" unless
// [Ports] maps the number to a network address (COM7=rfc2217://host:port,
// see NetAddress.h). On other systems key COM<n> of section [Ports] in the
// settings file names the device or address when present (e.g.
// COM7=/dev/serial/by-id/usb-...); otherwise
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

// The port number that a port box text (narrow) names, however it was
// typed: "COM3", "com3", " COM3 ", "COM 3", "Com03", "3", and the same in
// full-width characters ("ＣＯＭ３"), all give 3. 0 when the text names no
// port: nothing, other words, a number outside 1 to kLastPortNumber, a
// device path or a network address ("tcp://host:port").
int PortNumberOfText(const std::string& text);

// The port name of a number: "COM3".
std::string PortNameOfNumber(int number);

// Whether a port box text names a device rather than a port: a network
// address ("rfc2217://host:4001") on every system, or an absolute path
// ("/dev/ttyUSB0"; not on Windows, where a local port is only COM<n>),
// blanks before it allowed.
bool IsDevicePath(const std::string& text);

// Whether a [Ports] entry's device is used on this system: any on POSIX,
// only network addresses on Windows.
bool MappingApplies(const std::string& device);

// The lowest port number that may be given to a device of the user's: the
// naming rule gives these numbers no device of their own, so mapping one
// hides no port.
inline constexpr int kFirstFreePortNumber = 300;
// Port names hold at most three digits.
inline constexpr int kLastPortNumber = 999;

// The port name that opens devicePath (blanks around it ignored): the
// [Ports] entry of the settings file at iniPath that names it; otherwise its
// default port, unless [Ports] maps that number to another device; otherwise
// the lowest number from kFirstFreePortNumber on that [Ports] does not name,
// which is then written there (COM300=/dev/serial/by-id/...). Throws
// zqx::Error when every number is taken or the file cannot be written.
std::string PortNameForDevice(const std::string& devicePath, const std::string& iniPath);

}  // namespace zqx
