#pragma once
// A TCP relay on 127.0.0.1 in front of a server, for tests of a network path
// that goes silent: after Silence() the connections it holds stop forwarding
// (packets dropped, no reset), while new connections are forwarded again.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace zqx::test {

class TcpRelay {
 public:
  // Forwards to host:port.
  TcpRelay(const std::string& host, const std::string& port);
  ~TcpRelay();  // closes every connection
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  std::string Port() const { return std::to_string(port_); }
  // The connections held now forward nothing more, and are never closed
  // until the relay ends.
  void Silence();
  // Connections made from now on are accepted but never forwarded (a server
  // that takes the connection and then says nothing), or forwarded again.
  void SilenceNewConnections(bool silent);
  // How many connections it has taken so far.
  std::size_t Accepted();

 private:
  struct Pair {
    net::OwnedSocket client;
    net::OwnedSocket server;
    bool silent = false;
  };
  void Serve();
  // Takes a waiting connection and connects it on to the server.
  void Take();

  std::string host_;
  std::string serverPort_;
  net::OwnedSocket listener_;
  int port_ = 0;
  net::Waker wake_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Pair> pairs_;
  bool silenceNew_ = false;
  std::size_t accepted_ = 0;
  std::thread thread_;
};

}  // namespace zqx::test
