/*
 * Mounts a tmpfs of limited size on a fresh temporary folder, so a test can fill it and make room
 * again. Fill and Free work on the same file name, kFiller.
 */
#include "support/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zqx::test {
namespace {

constexpr const char* kFiller = "filler";

}  // namespace

SmallDisk::SmallDisk(std::size_t bytes, unsigned long mountFlags) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zqxdisk-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", path_.c_str(), "tmpfs", mountFlags, options.c_str()) != 0) {
    // The reason is copied first, since removing the folder may change errno.
    const std::string reason = std::strerror(errno);
    // No destructor runs for a constructor that throws, so the folder is removed here.
    std::filesystem::remove(path_);
    throw std::runtime_error("a small tmpfs cannot be mounted on " + path_.string() + " (" + reason +
                             "); run the test as root");
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount off the folder even while files in it are open; the folder can be
  // removed only after that.
  umount2(path_.c_str(), MNT_DETACH);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void SmallDisk::Fill() {
  const std::string path = File(kFiller);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) throw std::runtime_error("the filler " + path + " cannot be made: " + std::strerror(errno));
  const std::vector<char> block(64 * 1024, 'x');
  // Smaller and smaller writes take the last free pages too.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    // A short or failed write ends the current size. Sizes halve from 65536 down to 1, and then 0
    // ends the outer loop.
    while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  close(fd);
}

void SmallDisk::Free() { std::filesystem::remove(File(kFiller)); }

}  // namespace zqx::test
