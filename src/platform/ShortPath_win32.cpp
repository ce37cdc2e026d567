#include "platform/ShortPath.h"

#include <windows.h>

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

}  // namespace zqx
