#pragma once
// The platform's TCP sockets, as the network ports need them: connect and
// accept that a stop ends at once, waits for bytes that a Wake ends, and
// keepalive so that a peer gone without a goodbye is found. Two backends:
// NetSocket_posix.cpp (poll and a wake-up pipe) and NetSocket_win32.cpp
// (Winsock; waits cut into short slices that look at the wake flag).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace zqx::net {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Ends the waits below from another thread.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  void Signal();
  // True when a Signal came since the last Clear; clears it.
  bool Clear();
  std::intptr_t Handle() const { return readEnd_; }

 private:
  std::atomic<bool> signalled_{false};
  std::intptr_t readEnd_ = -1;
  std::intptr_t writeEnd_ = -1;
};

enum class WaitResult { Ready, TimedOut, Woken, Failed };

// A connected socket to host:port, or kNoSocket with `error` saying why.
// Waits at most `timeout`; a Signal on waker ends the wait at once. When
// given, `noAnswer` tells whether it failed only because the far end did not
// answer within the timeout (not refused, not stopped).
Socket ConnectTo(const std::string& host, const std::string& port, std::chrono::milliseconds timeout,
                 Waker& waker, std::string& error, bool* noAnswer = nullptr);

// A socket listening on address:port, or kNoSocket with `error` saying why.
Socket ListenOn(const std::string& address, const std::string& port, std::string& error);

// A connection waiting on listener, taken; kNoSocket when none waits.
Socket AcceptWaiting(Socket listener);

// Waits up to `wait` (negative: as long as it takes) until `first` (or
// `second`, when not kNoSocket) has bytes, a connection or a hang-up to
// read; `readyFirst` says which one is ready.
WaitResult WaitReadable(Socket first, Socket second, std::chrono::milliseconds wait, Waker& waker,
                        bool& readyFirst);

// One read without waiting: the count read, 0 when the peer has closed,
// -1 when nothing is waiting, -2 when the connection failed.
long ReceiveSome(Socket socket, char* buffer, std::size_t size);

// Sends all of bytes, waiting up to `timeout` for room; false when the
// connection failed or took nothing within the timeout.
bool SendAll(Socket socket, const std::string& bytes, std::chrono::milliseconds timeout);

// TCP keepalive: a peer silent for `idle` is probed, and found gone when
// `silence` has passed without an answer; unsent data that the peer does
// not take within `silence` also ends the connection.
void KeepAlive(Socket socket, std::chrono::seconds idle, std::chrono::seconds silence);

void CloseSocket(Socket socket);

}  // namespace zqx::net
