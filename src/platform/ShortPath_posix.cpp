#include "platform/ShortPath.h"

namespace zqx {

// POSIX file systems have no short names.
std::string ShortDirectoryName(const std::string& dir) { return dir; }

}  // namespace zqx
