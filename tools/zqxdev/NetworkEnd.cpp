/*
 * Keeps at most one TCP connection, either accepted from a listener or made to a stored address.
 * Listen or ConnectTo comes first; Connected then makes the connection when there is none, and
 * after Drop it tries again. A listener takes precedence over a stored address.
 */
#include "NetworkEnd.h"

#include <chrono>

namespace zqxdev {

NetworkEnd::~NetworkEnd() {
  Drop();
  zqx::net::CloseSocket(listener_);
}

bool NetworkEnd::Listen(const std::string& port, std::string& error) {
  zqx::net::ListenError why;
  listener_ = zqx::net::ListenOn("0.0.0.0", port, 4, why);
  if (listener_ == zqx::net::kNoSocket) error = why.text;
  return listener_ != zqx::net::kNoSocket;
}

bool NetworkEnd::ConnectTo(const std::string& hostAndPort, std::string& error) {
  // The last colon splits, so a host may hold colons itself: "::1:9000" gives "::1" and "9000".
  const std::size_t colon = hostAndPort.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == hostAndPort.size()) {
    error = "'" + hostAndPort + "' is not host:port";
    return false;
  }
  host_ = hostAndPort.substr(0, colon);
  port_ = hostAndPort.substr(colon + 1);
  return true;
}

bool NetworkEnd::Connected() {
  if (connection_ != zqx::net::kNoSocket) return true;
  if (listener_ != zqx::net::kNoSocket) {
    connection_ = zqx::net::Accept(listener_);
  } else if (!host_.empty()) {
    // A short try: the device's loop looks again soon and sees its stop signals meanwhile.
    std::string error;
    connection_ = zqx::net::ConnectTo(host_, port_, std::chrono::milliseconds(500), &waker_, error);
  }
  if (connection_ != zqx::net::kNoSocket) zqx::net::NoDelay(connection_);
  return connection_ != zqx::net::kNoSocket;
}

void NetworkEnd::Drop() {
  zqx::net::CloseSocket(connection_);
  // Lets Connected try again, and keeps the destructor from closing the same socket twice.
  connection_ = zqx::net::kNoSocket;
}

}  // namespace zqxdev
