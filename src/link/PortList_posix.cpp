#include <filesystem>
#include <fstream>
#include <set>

#include "link/PortList.h"
#include "link/PortNames.h"
#include "options/NetAddress.h"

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

}  // namespace

std::vector<int> ListSerialPorts(const std::string& iniPath, const PortScanRoots& roots) {
  std::set<int> present;
  std::set<int> mapped;
  // One read of the file, however many entries it holds.
  for (const auto& [number, device] : ReadPortMappings(iniPath)) {
    if (device == DefaultDevicePathForPort(number)) continue;  // not mapped after all
    mapped.insert(number);
    // An address is listed as it is: whether the far end answers shows at Connect.
    if (IsNetworkAddress(device) || Exists(device)) present.insert(number);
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
