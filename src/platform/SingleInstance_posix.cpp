#include "platform/SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

namespace zqx {

// The name is held as a socket bound in the abstract namespace: the kernel
// releases it when the process ends, however it ends, and it leaves no file
// behind. Long names are shortened to a hash so that they fit the address.
NamedMutex::NamedMutex(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;  // like a failed creation: the start goes on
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
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    handle_ = fd;
    return;
  }
  alreadyExisted_ = errno == EADDRINUSE;
  close(fd);
}

NamedMutex::~NamedMutex() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

std::string SessionLockName(const std::string& name) {
  return name + ":uid=" + std::to_string(getuid());
}

std::string FolderLockName(const std::string& canonicalFolder) {
  return "ZQXWLDB:" + canonicalFolder;
}

}  // namespace zqx
