#pragma once
// TCP sockets on the system's own API, for the network ports, the status
// endpoint's responder and the tests' loopback clients and servers. Every
// socket made here is non-blocking (and on POSIX closed on exec); waits
// take a Waker whose Signal ends them at once from another thread.
// Two backends: Socket_posix.cpp (poll and a wake-up pipe) and
// Socket_win32.cpp (Winsock, started once per process; WSAPoll and a
// wake-up datagram socket on 127.0.0.1, as WSAPoll waits on sockets only).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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
  // Why the wake-up could not be made (then a Signal ends no wait); empty when it was.
  const std::string& Failure() const { return failure_; }
  // What a wait watches for a Signal; kNoSocket when it could not be made.
  std::intptr_t Handle() const { return readEnd_; }

 private:
  std::atomic<bool> signalled_{false};
  std::intptr_t readEnd_ = kNoSocket;
  std::intptr_t writeEnd_ = kNoSocket;
  std::string failure_;
};

// A socket, closed when it goes out of scope.
class OwnedSocket {
 public:
  explicit OwnedSocket(Socket socket = kNoSocket) : socket_(socket) {}
  OwnedSocket(OwnedSocket&& other) noexcept : socket_(std::exchange(other.socket_, kNoSocket)) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept;
  ~OwnedSocket();
  Socket get() const { return socket_; }
  bool valid() const { return socket_ != kNoSocket; }
  // The socket, no longer closed here.
  Socket release() { return std::exchange(socket_, kNoSocket); }

 private:
  Socket socket_;
};

// Why a listening socket could not be made.
struct ListenError {
  bool lookup = false;        // the address could not be looked up
  bool addressTaken = false;  // another socket holds the port
  std::string text;           // the system's words for it
};

// The longest queue of waiting connections the system allows.
inline constexpr int kLongestQueue = -1;

// A connected socket to host:port, or kNoSocket with `error` saying why.
// Waits at most `timeout`; a Signal on waker (when given) ends the wait at
// once. When given, `noAnswer` tells whether it failed only because the far
// end did not answer within the timeout (not refused, not stopped).
Socket ConnectTo(const std::string& host, const std::string& port, std::chrono::milliseconds timeout,
                 Waker* waker, std::string& error, bool* noAnswer = nullptr);

// A socket listening on host:port (empty host: every address of the
// machine) with room for `queue` waiting connections, or kNoSocket. A port
// it held before is taken back at once; no other program may share it.
Socket ListenOn(const std::string& host, const std::string& port, int queue, ListenError& error);

// The port a socket is bound to; 0 when it cannot be told.
int LocalPort(Socket socket);

// A connection waiting on listener, taken; kNoSocket when none waits or it
// failed. When given, `outOfSockets` tells whether the process or the
// system had no socket left for it.
Socket Accept(Socket listener, bool* outOfSockets = nullptr);

enum class Interest { Read, Write, Nothing };

// One socket a Wait watches; `ready` is set when it can be read (or
// written), has hung up or failed.
struct Watched {
  Socket socket = kNoSocket;
  Interest interest = Interest::Read;
  bool ready = false;
};

enum class WaitResult { Ready, TimedOut, Woken, Failed };

// Waits up to `wait` (negative: as long as it takes) until one of
// `watched` is ready, or a Signal on waker (when given; the signal is then
// cleared).
WaitResult Wait(std::span<Watched> watched, std::chrono::milliseconds wait, Waker* waker);

// Waits until `first` (or `second`, when not kNoSocket) has bytes, a
// connection or a hang-up to read; `readyFirst` says which one is ready.
WaitResult WaitReadable(Socket first, Socket second, std::chrono::milliseconds wait, Waker& waker,
                        bool& readyFirst);

// One read without waiting: the count read, 0 when the peer has closed,
// -1 when nothing is waiting, -2 when the connection failed.
long ReceiveSome(Socket socket, char* buffer, std::size_t size);

// One send without waiting: the count taken, -1 when there is no room now,
// -2 when the connection failed.
long SendSome(Socket socket, const char* bytes, std::size_t size);

// Sends all of bytes, waiting up to `timeout` for room each time; false when
// the connection failed or took nothing within the timeout.
bool SendAll(Socket socket, std::string_view bytes, std::chrono::milliseconds timeout);

// Says that nothing more will be sent; the peer reads the end after the bytes sent.
void ShutdownSending(Socket socket);

// Sends small writes at once rather than gathering them.
void NoDelay(Socket socket);

// TCP keepalive: a peer silent for `idle` is probed, and found gone when
// `silence` has passed without an answer; unsent data that the peer does
// not take within `silence` also ends the connection.
void KeepAlive(Socket socket, std::chrono::seconds idle, std::chrono::seconds silence);

void CloseSocket(Socket socket);

}  // namespace zqx::net
