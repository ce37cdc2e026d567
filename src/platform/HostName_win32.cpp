#include <windows.h>

#include "platform/CodePage.h"
#include "platform/HostName.h"

namespace zqx {

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size) || size == 0) return "localhost";
  return codepage::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(name), size));
}

}  // namespace zqx
