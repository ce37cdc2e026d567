/*
 * Turns a port argument into a device path and a name to show. A leading '/' makes the argument
 * the path itself; otherwise it must be COM and digits, and DevicePathForPort supplies the path.
 */
#include "PortArgument.h"

#include <cctype>
#include <filesystem>

#include "link/PortNames.h"
#include "platform/AsciiCase.h"

namespace zqxdev {
namespace {

constexpr const char* kSettingsFile = "ConFig.INI";

}  // namespace

bool ResolvePortArgument(const std::string& argument, PortArgument& port, std::string& problem) {
  port = PortArgument{};
  if (!argument.empty() && argument[0] == '/') {
    port.number = 0;
    port.devicePath = argument;
    port.displayName = argument;
    return true;
  }
  const bool comPrefix = argument.size() > 3 && zqx::StartsWithIgnoringAsciiCase(argument, "COM");
  int number = 0;
  // Six digits at most keep number below 1000000, so the sum in the loop cannot overflow an int.
  bool digitsOnly = comPrefix && argument.size() <= 3 + 6;
  for (std::size_t i = 3; digitsOnly && i < argument.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(argument[i]))) digitsOnly = false;
    else number = number * 10 + (argument[i] - '0');
  }
  if (!digitsOnly) {
    problem = "'" + argument + "' is not a port: give COM<n> or a device path";
    return false;
  }
  port.number = number;
  // Built from the number, so "com007" shows as "COM7".
  port.displayName = "COM" + std::to_string(number);
  // With an error code, exists returns false on a failure instead of throwing.
  std::error_code ignored;
  const std::string ini = std::filesystem::exists(kSettingsFile, ignored) ? kSettingsFile : "";
  port.devicePath = zqx::DevicePathForPort(number, ini);
  if (port.devicePath.empty()) {
    problem = port.displayName + " has no device (no [Ports] entry in " + kSettingsFile +
              " and outside COM1-COM299)";
    return false;
  }
  return true;
}

}  // namespace zqxdev
