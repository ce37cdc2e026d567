#include <cstdio>

#include "ServiceCommand.h"

// Windows only: on Linux the unit zqxlink@NAME runs one bridge per folder.

namespace zqxlink {
namespace {

void SayWindowsOnly() {
  std::fputs(
      "zqxlink service: Windows services are for Windows only; on Linux run a reader with "
      "systemctl enable --now zqxlink@NAME (its folder is /var/lib/zqxlink/NAME)\n",
      stderr);
}

}  // namespace

int RunServiceCommand(const std::vector<std::string>&) {
  SayWindowsOnly();
  return 2;
}

std::optional<std::string> ServiceFolder(const std::string&) {
  SayWindowsOnly();
  return std::nullopt;
}

}  // namespace zqxlink
