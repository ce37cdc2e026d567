#pragma once
// The serial ports present on this machine, as port numbers.

#include <string>
#include <vector>

namespace zqx {

// The present serial ports under the port naming rule (PortNames.h), in
// ascending order. On Windows: the ports the system's serial map lists and
// the [Ports] entries that are network addresses. On
// other systems: every ttyS, ttyUSB and ttyACM device that has hardware
// behind it, plus every [Ports] entry of the settings file at iniPath whose
// device exists or that is a network address (a [Ports] entry decides alone
// for its number).
std::vector<int> ListSerialPorts(const std::string& iniPath);

#ifndef _WIN32
// Where the device scan looks; other roots serve tests.
struct PortScanRoots {
  std::string sysClassTty = "/sys/class/tty";
  std::string devDir = "/dev";
};
std::vector<int> ListSerialPorts(const std::string& iniPath, const PortScanRoots& roots);
#endif

}  // namespace zqx
