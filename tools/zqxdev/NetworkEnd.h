#pragma once
// zqxdev device --listen / --connect: the device's end of a TCP connection,
// as a reader with a network port has it. The bridge connects in (listen),
// or the device connects to a bridge that listens (connect) and tries again
// while nobody answers.

#include <string>

#include "platform/Socket.h"

namespace zqxdev {

class NetworkEnd {
 public:
  NetworkEnd() = default;
  ~NetworkEnd();
  NetworkEnd(const NetworkEnd&) = delete;
  NetworkEnd& operator=(const NetworkEnd&) = delete;

  // Listens on every interface at port; false with error when it cannot.
  bool Listen(const std::string& port, std::string& error);
  // Connects to hostAndPort (host:port) from now on; false when it is not host:port.
  bool ConnectTo(const std::string& hostAndPort, std::string& error);
  // What the device waits on: the connection's descriptor, or -1 while none.
  int Fd() const { return static_cast<int>(connection_); }
  // Takes a connection now if there is none (without waiting long); true when connected.
  bool Connected();
  // The peer has closed: the connection is let go.
  void Drop();

 private:
  zqx::net::Socket listener_ = zqx::net::kNoSocket;
  zqx::net::Socket connection_ = zqx::net::kNoSocket;
  std::string host_;
  std::string port_;
  zqx::net::Waker waker_;
};

}  // namespace zqxdev
