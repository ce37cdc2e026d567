#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace zqx {
namespace {

// A folder only this user can enter or change: a real folder (not a link)
// owned by the user, closed to the group and to others.
bool IsPrivateFolder(const std::string& folder) {
  struct stat info {};
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

// A lock file in a private folder, held with flock: no other user can make
// or open the file, so no other user can take the lock. The folder is made
// when missing. -1 when the lock is held elsewhere (held is set) or cannot
// be made.
int LockFile(const std::string& path, bool& held) {
  const std::string folder = path.substr(0, path.find_last_of('/'));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  if (!IsPrivateFolder(folder)) return -1;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  held = errno == EWOULDBLOCK;
  close(fd);
  return -1;
}

// A socket bound in the abstract namespace: the kernel releases it when the
// process ends, however it ends, and it leaves no file behind. Any local
// user may bind any name. Long names are shortened to a hash so that they
// fit the address. -1 when the name is taken (held is set) or the socket
// cannot be made.
int AbstractSocket(const std::string& name, bool& held) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string abstractName = "zqx-mutex:" + name;
  const std::size_t room = sizeof(address.sun_path) - 1;
  if (abstractName.size() > room) {
    abstractName = "zqx-mutex#" + std::to_string(std::hash<std::string>{}(name));
  }
  std::memcpy(address.sun_path + 1, abstractName.data(), abstractName.size());
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
  held = errno == EADDRINUSE;
  close(fd);
  return -1;
}

}  // namespace

// A failed creation (no folder, no socket) holds nothing and lets the start
// go on, as on Windows.
NamedMutex::NamedMutex(const std::string& name) {
  const int fd = !name.empty() && name[0] == '/' ? LockFile(name, alreadyExisted_)
                                                 : AbstractSocket(name, alreadyExisted_);
  if (fd >= 0) handle_ = fd;
}

NamedMutex::~NamedMutex() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

// $XDG_RUNTIME_DIR when it is this user's private folder; otherwise (unset,
// or left over from another user after su) a folder of the user's own in
// the temporary folder, which the lock makes and checks.
std::string SessionLockName(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
    return std::string(runtime) + "/" + name + ".lock";
  }
  const char* temporary = std::getenv("TMPDIR");
  const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  return base + "/zqx-" + std::to_string(geteuid()) + "/" + name + ".lock";
}

std::string FolderLockName(const std::string& canonicalFolder) {
  return "ZQXWLDB:" + canonicalFolder;
}

}  // namespace zqx
