// Connect, listen and the waits built on them, from the system's steps in
// SocketSteps.h: the same on every system.

#include "platform/Socket.h"

#include <algorithm>

#include "platform/SocketSteps.h"

namespace zqx::net {
namespace {

using Clock = std::chrono::steady_clock;

// Wait takes a negative time as no limit, so a deadline already passed has to come out as 0, which
// makes the wait look once and return. Parts of a millisecond are dropped: 0.4 ms left gives 0.
std::chrono::milliseconds LeftUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds::zero());
}

}  // namespace

OwnedSocket& OwnedSocket::operator=(OwnedSocket&& other) noexcept {
  if (this != &other) {
    // The socket held until now is closed before the new one is taken, or its handle would leak.
    // The check above keeps a move onto itself from closing the socket it should keep.
    CloseSocket(socket_);
    socket_ = std::exchange(other.socket_, kNoSocket);
  }
  return *this;
}

OwnedSocket::~OwnedSocket() { CloseSocket(socket_); }

Socket ConnectTo(const std::string& host, const std::string& port, std::chrono::milliseconds timeout,
                 Waker* waker, std::string& error, bool* noAnswer) {
  if (noAnswer != nullptr) *noAnswer = false;
  const std::vector<steps::Endpoint> endpoints = steps::Lookup(host, port, false, error);
  if (endpoints.empty()) {
    error = "cannot find host " + host + ": " + error;
    return kNoSocket;
  }
  // One deadline covers all the addresses, counted from after the lookup: with a timeout of 5 s, a
  // first address that uses up 3 s leaves 2 s for the second.
  const auto deadline = Clock::now() + timeout;
  error.clear();
  for (const steps::Endpoint& endpoint : endpoints) {
    int failure = 0;
    OwnedSocket socket(steps::Open(endpoint, failure));
    if (!socket.valid()) continue;
    failure = steps::StartConnect(socket.get(), endpoint);
    if (steps::InProgress(failure)) {
      Watched connecting{socket.get(), Interest::Write};
      const WaitResult result = Wait({&connecting, 1}, LeftUntil(deadline), waker);
      if (result == WaitResult::Woken) {
        error = "stopped";
        // An earlier address may have timed out and set this to true; a stop is not a missing
        // answer.
        if (noAnswer != nullptr) *noAnswer = false;
        return kNoSocket;
      }
      // A ready socket only means that the connect has ended, well or badly, so the outcome still
      // has to be asked for.
      failure = result == WaitResult::Ready ? steps::ConnectOutcome(socket.get()) : steps::TimedOutError();
    }
    if (failure == 0) return socket.release();
    // The last address tried says how the connect ended.
    if (noAnswer != nullptr) *noAnswer = failure == steps::TimedOutError();
    error = steps::ErrorText(failure);
  }
  return kNoSocket;
}

Socket ListenOn(const std::string& host, const std::string& port, int queue, ListenError& error) {
  error = {};
  const std::vector<steps::Endpoint> endpoints = steps::Lookup(host, port, true, error.text);
  if (endpoints.empty()) {
    error.lookup = true;
    return kNoSocket;
  }
  // Each failed Open or BindAndListen overwrites this, so the error reported is that of the last
  // address tried. The first address that listens is the one used.
  int lastError = steps::NoAddressError();
  for (const steps::Endpoint& endpoint : endpoints) {
    OwnedSocket socket(steps::Open(endpoint, lastError));
    if (!socket.valid()) continue;
    lastError = steps::BindAndListen(socket.get(), endpoint, queue);
    if (lastError == 0) return socket.release();
  }
  error.addressTaken = steps::AddressTaken(lastError);
  error.text = steps::ErrorText(lastError);
  return kNoSocket;
}

WaitResult WaitReadable(Socket first, Socket second, std::chrono::milliseconds wait, Waker& waker,
                        bool& readyFirst) {
  Watched watched[2] = {{first, Interest::Read}, {second, Interest::Read}};
  // Without a second socket the span covers only the first entry.
  const WaitResult result = Wait(std::span(watched, second == kNoSocket ? 1 : 2), wait, &waker);
  // When both are ready, the first is named. On any other result readyFirst keeps the value the
  // caller gave it.
  if (result == WaitResult::Ready) readyFirst = watched[0].ready;
  return result;
}

bool SendAll(Socket socket, std::string_view bytes, std::chrono::milliseconds timeout) {
  while (!bytes.empty()) {
    const long sent = SendSome(socket, bytes.data(), bytes.size());
    if (sent > 0) {
      // A send may take only part: of 10 bytes with 6 taken, the last 4 go round again.
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent == -2) return false;
    Watched room{socket, Interest::Write};
    if (Wait({&room, 1}, timeout, nullptr) != WaitResult::Ready) return false;
  }
  return true;
}

}  // namespace zqx::net
