#pragma once
// The PORT argument of zqxdev's port commands: COM<n>, resolved like the
// program does (through ConFig.INI in the current folder when there), or a
// device path starting with '/'.

#include <string>

namespace zqxdev {

struct PortArgument {
  int number = -1;          // the COM number; 0 for a device path
  std::string devicePath;
  std::string displayName;  // "COM7" or the path
};

// False with a reason when the argument is not usable; port.number is then -1
// for a malformed argument and the number for one without a device.
bool ResolvePortArgument(const std::string& argument, PortArgument& port, std::string& problem);

}  // namespace zqxdev
