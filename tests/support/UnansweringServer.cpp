#include "support/UnansweringServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zqx::test {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool Readable(int fd, std::chrono::milliseconds wait) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

UnansweringServer::UnansweringServer() {
  // A queue of length 0 holds one connection; while it does, Linux drops
  // further connection requests (the client retries and hears nothing).
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the unanswering server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_in server = Loopback(port_);
  (void)::connect(filler_, reinterpret_cast<const sockaddr*>(&server), sizeof server);
  // The listener reads as ready once the filler waits in its queue.
  if (!Readable(listener_, std::chrono::seconds(20))) throw std::runtime_error("the queue did not fill");
}

UnansweringServer::~UnansweringServer() {
  if (filler_ >= 0) ::close(filler_);
  ::close(listener_);
}

void UnansweringServer::Answer() {
  const int taken = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (taken >= 0) ::close(taken);
  ::close(filler_);
  filler_ = -1;
}

int UnansweringServer::Accept(std::chrono::milliseconds wait) {
  if (!Readable(listener_, wait)) return -1;
  return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace zqx::test
