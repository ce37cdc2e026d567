#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "link/PortList.h"
#include "link/PortNames.h"

namespace zqx {
namespace {

namespace fs = std::filesystem;

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// The kernel registers the legacy ttyS ports whether or not a UART answers;
// one without hardware has port type 0 (unknown). USB and ACM nodes exist
// only for a device that is plugged in.
bool HasHardware(const fs::path& sysEntry, const std::string& name) {
  if (name.rfind("ttyS", 0) != 0) return Exists(sysEntry / "device");
  std::ifstream typeFile(sysEntry / "type");
  int type = 0;
  if (typeFile >> type) return type != 0;
  return Exists(sysEntry / "device" / "driver");
}

// The port numbers that [Ports] keys of the file may name: every key of the
// form COM<digits> in any section. The caller confirms each through the
// profile functions, which know the sections.
std::set<int> PortKeyCandidates(const std::string& iniPath) {
  std::set<int> numbers;
  std::ifstream in(iniPath, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.size() - i < 4) continue;
    if (std::toupper(static_cast<unsigned char>(line[i])) != 'C' ||
        std::toupper(static_cast<unsigned char>(line[i + 1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(line[i + 2])) != 'M') {
      continue;
    }
    i += 3;
    long number = 0;
    std::size_t digits = 0;
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && digits < 9; ++i, ++digits) {
      number = number * 10 + (line[i] - '0');
    }
    if (digits == 0) continue;
    i = line.find_first_not_of(" \t", i);
    if (i != std::string::npos && line[i] == '=') numbers.insert(static_cast<int>(number));
  }
  return numbers;
}

}  // namespace

std::vector<int> ListSerialPorts(const std::string& iniPath, const PortScanRoots& roots) {
  std::set<int> present;
  std::set<int> mapped;
  if (!iniPath.empty()) {
    for (int number : PortKeyCandidates(iniPath)) {
      const std::string device = DevicePathForPort(number, iniPath);
      if (device == DefaultDevicePathForPort(number)) continue;  // not mapped after all
      mapped.insert(number);
      if (Exists(device)) present.insert(number);
    }
  }

  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(roots.sysClassTty, error)) {
    const std::string name = entry.path().filename().string();
    const int number = PortForDefaultDevicePath("/dev/" + name);
    if (number == 0 || mapped.count(number) != 0) continue;
    if (HasHardware(entry.path(), name) && Exists(fs::path(roots.devDir) / name)) {
      present.insert(number);
    }
  }
  return std::vector<int>(present.begin(), present.end());
}

std::vector<int> ListSerialPorts(const std::string& iniPath) {
  return ListSerialPorts(iniPath, PortScanRoots{});
}

}  // namespace zqx
