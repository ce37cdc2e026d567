/*
 * Asks Windows for the computer's NetBIOS name and returns it as UTF-8, or "localhost" if the call
 * fails or gives nothing.
 */
#include "platform/HostName.h"

#include <windows.h>

#include <string>

#include "platform/CodePage.h"

namespace zqx {

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &length) || length == 0) return "localhost";
  // On success length no longer counts the terminating null; the cast relies on wchar_t being 16
  // bits on Windows.
  return codepage::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(name), length));
}

}  // namespace zqx
