// File stamps from one stat() call: this runs for every received line.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "lookup/data/FileCache.h"
#include "platform/Error.h"

namespace zqx::data {

FileStamp StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR means that a leading part of the path is no directory, so no file can be there
    // either.
    if (errno == ENOENT || errno == ENOTDIR) throw Error("File not found: " + PathForMessage(path));
    throw Error("Cannot read " + PathForMessage(path) + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) throw Error("Not a file: " + PathForMessage(path));
  FileStamp stamp;
  stamp.size = static_cast<std::uintmax_t>(info.st_size);
  // The seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit
  // type.
  stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace zqx::data
