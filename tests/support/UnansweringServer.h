#pragma once
// A device server on 127.0.0.1 that does not answer a connect, as one that
// is off or cut off does: its listening socket's queue is full (one
// connection of its own waits there), so the system drops every new
// connection request without a reply and without a refusal. Answer() makes
// room; from then on connections are answered and taken with Accept.
// The queue drops requests as Linux does (and Wine on Linux).

#include <chrono>
#include <string>

#include "platform/Socket.h"

namespace zqx::test {

class UnansweringServer {
 public:
  UnansweringServer();  // returns once the queue is full
  UnansweringServer(const UnansweringServer&) = delete;
  UnansweringServer& operator=(const UnansweringServer&) = delete;

  std::string Port() const { return std::to_string(port_); }
  // Takes the connection that fills the queue, so new ones are answered.
  void Answer();
  // The next connection (owned by the caller), or kNoSocket when none came within `wait`.
  net::Socket Accept(std::chrono::milliseconds wait);

 private:
  net::OwnedSocket listener_;
  net::OwnedSocket filler_;  // the connecting end of the connection that fills the queue
  int port_ = 0;
};

}  // namespace zqx::test
