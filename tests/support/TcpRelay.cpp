/*
 * Forwards bytes between clients and one server on a single thread, and can let connections go
 * quiet without closing them. Serve waits on the sockets, calls Take for a new client and copies
 * data both ways. The test's thread shares pairs_, silenceNew_ and accepted_ with it under mutex_,
 * and uses wake_ to interrupt its wait.
 */
#include "support/TcpRelay.h"

#include <stdexcept>

namespace zqx::test {
namespace {

// How long a forwarded write may wait for room: a guard against a hang.
constexpr std::chrono::seconds kWriteGuard{30};

}  // namespace

TcpRelay::TcpRelay(const std::string& host, const std::string& port) : host_(host), serverPort_(port) {
  net::ListenError error;
  // Port "0" lets the system choose; LocalPort reads the choice back.
  listener_ = net::OwnedSocket(net::ListenOn("127.0.0.1", "0", 16, error));
  port_ = listener_.valid() ? net::LocalPort(listener_.get()) : 0;
  if (port_ == 0 || !wake_.Failure().empty()) throw std::runtime_error("the relay cannot listen");
  // Started last, when the members Serve uses are ready and nothing after it can throw past a
  // running thread.
  thread_ = std::thread([this] { Serve(); });
}

TcpRelay::~TcpRelay() {
  stop_ = true;
  // Signalled after stop_ is set, so the woken loop sees it and the join does not have to sit out
  // the one-second wait.
  wake_.Signal();
  thread_.join();
}

void TcpRelay::Silence() {
  std::lock_guard lock(mutex_);
  for (Pair& pair : pairs_) pair.silent = true;
  // Makes Serve build its list again, now without the silenced sockets.
  wake_.Signal();
}

void TcpRelay::SilenceNewConnections(bool silent) {
  std::lock_guard lock(mutex_);
  silenceNew_ = silent;
}

void TcpRelay::Serve() {
  char buffer[16384];
  while (!stop_) {
    std::vector<net::Watched> watched = {{listener_.get()}};
    std::vector<std::pair<net::Socket, net::Socket>> routes;  // from, to
    {
      // The lock covers only the copying, not the wait or the forwarding. The copied sockets stay
      // valid because pairs are not removed while the relay runs.
      std::lock_guard lock(mutex_);
      for (const Pair& pair : pairs_) {
        if (pair.silent) continue;  // nothing is read: the data stays unanswered
        watched.push_back({pair.client.get()});
        routes.push_back({pair.client.get(), pair.server.get()});
        watched.push_back({pair.server.get()});
        routes.push_back({pair.server.get(), pair.client.get()});
      }
    }
    if (net::Wait(watched, std::chrono::seconds(1), &wake_) != net::WaitResult::Ready) continue;
    if (watched[0].ready) Take();
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if (!watched[i].ready) continue;
      // The listener is watched[0] and has no route, hence i - 1: with one pair, watched[1] is the
      // client and routes[0] leads from it to the server.
      const auto [from, to] = routes[i - 1];
      const long got = net::ReceiveSome(from, buffer, sizeof buffer);
      if (got > 0) {
        net::SendAll(to, std::string_view(buffer, static_cast<std::size_t>(got)), kWriteGuard);
      } else if (got != -1) {
        // One end closed: end the other one too (the pair stays listed, silent).
        net::ShutdownSending(to);
        std::lock_guard lock(mutex_);
        for (Pair& pair : pairs_) {
          if (pair.client.get() == from || pair.server.get() == from) pair.silent = true;
        }
      }
    }
  }
}

void TcpRelay::Take() {
  net::OwnedSocket client(net::Accept(listener_.get()));
  if (!client.valid()) return;
  std::string error;
  net::OwnedSocket server(net::ConnectTo(host_, serverPort_, kWriteGuard, nullptr, error));
  // Returning here closes the client, and the connection is not counted.
  if (!server.valid()) return;
  std::lock_guard lock(mutex_);
  pairs_.push_back({std::move(client), std::move(server), silenceNew_});
  ++accepted_;
}

std::size_t TcpRelay::Accepted() {
  std::lock_guard lock(mutex_);
  return accepted_;
}

}  // namespace zqx::test
