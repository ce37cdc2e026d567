/*
 * Asks Windows for the current user's name and names no owner for a folder, whatever its path.
 */
#include <windows.h>

#include "platform/CodePage.h"
#include "platform/UserNames.h"

namespace zqx {

std::string CurrentUserName() {
  wchar_t name[257] = {};
  // Counts the terminating NUL too.
  DWORD size = 257;
  if (!GetUserNameW(name, &size)) return "(unknown)";
  return codepage::Utf16ToUtf8(reinterpret_cast<const char16_t*>(name));
}

std::optional<std::string> OtherOwnerOf(const std::string&) { return std::nullopt; }

}  // namespace zqx
