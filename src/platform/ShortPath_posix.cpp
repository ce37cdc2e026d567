#include "platform/ShortPath.h"

#include "platform/CodePage.h"

namespace zqx {

// POSIX file systems have no short names.
std::string ShortDirectoryName(const std::string& dir) { return dir; }

std::optional<std::string> NarrowPathOfFile(std::string_view utf8Path) {
  return codepage::Utf8ToNarrowExactly(utf8Path);
}

}  // namespace zqx
