#include "platform/ShortPath.h"

#include <windows.h>

#include "platform/CodePage.h"

namespace zqx {

std::string ShortDirectoryName(const std::string& dir) {
  // The first call gives the size needed, the terminating NUL included; a
  // successful call gives the length without it.
  DWORD needed = GetShortPathNameA(dir.c_str(), nullptr, 0);
  for (int attempt = 0; attempt < 3 && needed != 0; ++attempt) {
    std::string buffer(needed, '\0');
    DWORD written = GetShortPathNameA(dir.c_str(), buffer.data(), needed);
    if (written == 0) break;
    if (written < needed) {
      buffer.resize(written);
      bool wantsSeparator = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
      if (wantsSeparator && !buffer.empty() && buffer.back() != '\\' && buffer.back() != '/') {
        buffer += '\\';
      }
      return buffer;
    }
    needed = written;  // the name changed between the calls: try again with the new size
  }
  // No short form (the volume keeps none, or the call failed): the normal form.
  return dir;
}

std::optional<std::string> NarrowPathOfFile(std::string_view utf8Path) {
  if (std::optional<std::string> narrow = codepage::Utf8ToNarrowExactly(utf8Path)) return narrow;
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), static_cast<int>(utf8Path.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), static_cast<int>(utf8Path.size()), wide.data(), length);
  // The size needed includes the terminating NUL; the length written does not.
  const DWORD needed = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring shortPath(needed, L'\0');
  const DWORD written = GetShortPathNameW(wide.c_str(), shortPath.data(), needed);
  if (written == 0 || written >= needed) return std::nullopt;
  shortPath.resize(written);
  // A volume that keeps no short names gives the long path back.
  return codepage::Utf8ToNarrowExactly(codepage::Utf16ToUtf8(std::u16string(shortPath.begin(), shortPath.end())));
}

}  // namespace zqx
