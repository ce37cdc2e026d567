// The serial ports present on Windows: the values of the system's serial map
// (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM), each naming one COM port.

#include <windows.h>

#include <cctype>
#include <set>

#include "link/PortList.h"
#include "link/PortNames.h"
#include "options/NetAddress.h"
#include "platform/AsciiCase.h"

namespace zqx {

std::vector<int> ListSerialPorts(const std::string& iniPath) {
  // Windows names its serial ports itself; [Ports] adds network addresses.
  std::set<int> present;
  for (const auto& [number, device] : ReadPortMappings(iniPath)) {
    if (IsNetworkAddress(device)) present.insert(number);
  }
  HKEY key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return std::vector<int>(present.begin(), present.end());  // no serial ports at all
  }
  for (DWORD index = 0;; ++index) {
    char valueName[256];
    DWORD valueNameSize = sizeof valueName;
    unsigned char data[64];
    DWORD dataSize = sizeof data - 1;
    DWORD type = 0;
    const LONG result =
        ::RegEnumValueA(key, index, valueName, &valueNameSize, NULL, &type, data, &dataSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataSize] = 0;
    // The data is a port name such as "COM3".
    const char* name = reinterpret_cast<const char*>(data);
    if (!StartsWithIgnoringAsciiCase(name, "COM")) continue;
    long number = 0;
    const char* digit = name + 3;
    for (; std::isdigit(static_cast<unsigned char>(*digit)) && number < 100000; ++digit) {
      number = number * 10 + (*digit - '0');
    }
    if (digit != name + 3 && *digit == 0 && number > 0) present.insert(static_cast<int>(number));
  }
  ::RegCloseKey(key);
  return std::vector<int>(present.begin(), present.end());
}

}  // namespace zqx
