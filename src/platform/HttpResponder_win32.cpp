// The HTTP responder on Winsock: one thread waits with WSAPoll on the
// listening socket, a wake-up socket and every connection, all of them
// non-blocking, and moves each connection on by what it is ready for. The
// wake-up is a UDP socket on 127.0.0.1 that the destructor sends a datagram
// to, as Winsock has no pipe that WSAPoll can wait on.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/HttpResponder.h"

namespace zqx {
namespace {

using Clock = std::chrono::steady_clock;

// Winsock, started for as long as a responder lives.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) throw Error("Windows sockets cannot start (error " + std::to_string(rc) + ")");
  }
  ~WinsockUse() { ::WSACleanup(); }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
};

// A socket, closed when it goes out of scope.
class Socket {
 public:
  explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  Socket(Socket&& other) noexcept : s_(std::exchange(other.s_, INVALID_SOCKET)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Close();
      s_ = std::exchange(other.s_, INVALID_SOCKET);
    }
    return *this;
  }
  ~Socket() { Close(); }
  SOCKET get() const { return s_; }
  bool valid() const { return s_ != INVALID_SOCKET; }

 private:
  void Close() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = INVALID_SOCKET;
  }
  SOCKET s_;
};

struct Connection {
  Socket socket;
  Clock::time_point deadline;  // closed then, whatever its state
  std::string received;        // the request head so far
  std::string reply;           // the answer, once the head has come
  std::size_t sent = 0;
  bool answered = false;   // reply holds the answer
  bool finished = false;   // the answer is sent and the write side shut
  bool done = false;       // to be closed
};

std::string SocketFailure(int error) {
  if (error == WSAEADDRINUSE || error == WSAEACCES) return "is the port taken by another program?";
  char* text = nullptr;
  ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                   reinterpret_cast<char*>(&text), 0, nullptr);
  std::string said = text != nullptr ? text : "";
  ::LocalFree(text);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  return (said.empty() ? "socket error" : said) + " (" + std::to_string(error) + ")";
}

bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

Socket Listen(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int lookup = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (lookup != 0) throw Error("the address cannot be found: " + SocketFailure(lookup));
  int lastError = WSAEADDRNOTAVAIL;
  Socket listening;
  for (const addrinfo* a = found; a != nullptr && !listening.valid(); a = a->ai_next) {
    Socket candidate(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
    if (!candidate.valid()) {
      lastError = ::WSAGetLastError();
      continue;
    }
    // Windows lets a second program bind a port taken with SO_REUSEADDR;
    // exclusive use makes a taken port fail here instead. A closed
    // connection's wait does not hold the port on Windows.
    BOOL on = TRUE;
    ::setsockopt(candidate.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (!SetNonBlocking(candidate.get()) ||
        ::bind(candidate.get(), a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 ||
        ::listen(candidate.get(), SOMAXCONN) != 0) {
      lastError = ::WSAGetLastError();
      continue;
    }
    listening = std::move(candidate);
  }
  ::freeaddrinfo(found);
  if (!listening.valid()) throw Error(SocketFailure(lastError));
  return listening;
}

// A UDP socket on 127.0.0.1 and its address: a datagram to it wakes the thread.
struct Waker {
  Socket socket;
  sockaddr_in address{};
};

Waker MakeWaker() {
  Waker waker;
  waker.socket = Socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  waker.address.sin_family = AF_INET;
  waker.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof waker.address;
  if (!waker.socket.valid() || !SetNonBlocking(waker.socket.get()) ||
      ::bind(waker.socket.get(), reinterpret_cast<const sockaddr*>(&waker.address), length) != 0 ||
      ::getsockname(waker.socket.get(), reinterpret_cast<sockaddr*>(&waker.address), &length) != 0) {
    throw Error("the responder cannot make its wake-up socket: " + SocketFailure(::WSAGetLastError()));
  }
  return waker;
}

// Where the request head ends (after its blank line), if it has come.
std::optional<std::size_t> HeadEnd(const std::string& received) {
  const std::size_t crlf = received.find("\r\n\r\n");
  const std::size_t lf = received.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::nullopt;
  return std::min(crlf == std::string::npos ? std::string::npos : crlf + 4,
                  lf == std::string::npos ? std::string::npos : lf + 2);
}

int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

struct HttpResponder::Impl {
  Impl(const std::string& host, int port, Pages answerFor, HttpLimits chosenLimits)
      : listening(Listen(host, port)), waker(MakeWaker()), pages(std::move(answerFor)), limits(chosenLimits) {}

  void Run() {
    std::vector<WSAPOLLFD> polled;
    for (;;) {
      const bool listenPaused = Clock::now() < listenPausedUntil;
      polled.assign({{waker.socket.get(), POLLRDNORM, 0},
                     {listening.get(), listenPaused ? short{0} : short{POLLRDNORM}, 0}});
      for (const Connection& c : connections) {
        const bool sending = c.answered && !c.finished;
        polled.push_back({c.socket.get(), sending ? short{POLLWRNORM} : short{POLLRDNORM}, 0});
      }
      if (::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), WaitMs()) == SOCKET_ERROR) {
        // Out of memory or buffers for the poll itself: let every client go and go on.
        connections.clear();
        continue;
      }
      if (polled[0].revents != 0) return;
      const Clock::time_point now = Clock::now();
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (polled[i + 2].revents != 0) Serve(connections[i], now);
        if (now >= connections[i].deadline) connections[i].done = true;
      }
      std::erase_if(connections, [](const Connection& c) { return c.done; });
      if ((polled[1].revents & (POLLRDNORM | POLLERR | POLLHUP)) != 0) Accept(now);
    }
  }

  // Takes every waiting connection; beyond the limit the oldest give way.
  void Accept(Clock::time_point now) {
    for (;;) {
      Socket accepted(::accept(listening.get(), nullptr, nullptr));
      if (!accepted.valid()) {
        const int error = ::WSAGetLastError();
        if (error == WSAECONNRESET || error == WSAEINTR) continue;
        if (error == WSAEMFILE || error == WSAENOBUFS) {
          if (!connections.empty()) {
            connections.pop_front();
            continue;
          }
          // No socket to give back: try again a little later rather than
          // spin on a listening socket that stays ready.
          listenPausedUntil = now + std::chrono::milliseconds(100);
        }
        return;
      }
      if (!SetNonBlocking(accepted.get())) continue;
      if (connections.size() >= limits.maxConnections) connections.pop_front();
      Connection added;
      added.socket = std::move(accepted);
      added.deadline = now + limits.requestTime;
      connections.push_back(std::move(added));
    }
  }

  void Serve(Connection& c, Clock::time_point now) {
    if (!c.answered) {
      ReadHead(c, now);
    } else if (!c.finished) {
      SendReply(c);
    } else {
      DrainUntilClosed(c);
    }
  }

  void ReadHead(Connection& c, Clock::time_point now) {
    char buffer[4096];
    bool peerDone = false;
    while (c.received.size() <= limits.maxRequestBytes && !HeadEnd(c.received)) {
      const int count = ::recv(c.socket.get(), buffer, sizeof buffer, 0);
      if (count > 0) {
        c.received.append(buffer, static_cast<std::size_t>(count));
      } else {
        peerDone = count == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK;
        break;
      }
    }
    const std::optional<std::size_t> end = HeadEnd(c.received);
    if (end && *end <= limits.maxRequestBytes) {
      c.reply = HttpReplyFor(c.received.substr(0, *end), pages);
    } else if (c.received.size() > limits.maxRequestBytes) {
      c.reply = HttpReplyTooLong();
    } else {
      c.done = peerDone;
      return;
    }
    c.received.clear();
    c.answered = true;
    c.deadline = now + limits.requestTime;
    SendReply(c);
  }

  void SendReply(Connection& c) {
    while (c.sent < c.reply.size()) {
      const int count = ::send(c.socket.get(), c.reply.data() + c.sent, Chunk(c.reply.size() - c.sent), 0);
      if (count == SOCKET_ERROR) {
        c.done = ::WSAGetLastError() != WSAEWOULDBLOCK;
        return;
      }
      c.sent += static_cast<std::size_t>(count);
    }
    // All said. The connection stays until the client closes it (or the
    // deadline), so that bytes it still sends cannot reset the connection
    // before it has read the answer.
    ::shutdown(c.socket.get(), SD_SEND);
    c.finished = true;
  }

  void DrainUntilClosed(Connection& c) {
    char buffer[4096];
    for (;;) {
      const int count = ::recv(c.socket.get(), buffer, sizeof buffer, 0);
      if (count > 0) continue;
      c.done = count == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK;
      return;
    }
  }

  // Until the nearest deadline; -1 (no limit) without connections.
  int WaitMs() const {
    std::optional<Clock::time_point> next;
    for (const Connection& c : connections) next = std::min(next.value_or(c.deadline), c.deadline);
    if (Clock::now() < listenPausedUntil) next = std::min(next.value_or(listenPausedUntil), listenPausedUntil);
    if (!next) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
  }

  WinsockUse winsock;  // first in, last out: every socket below is closed before it ends
  Socket listening;
  Waker waker;
  Pages pages;
  HttpLimits limits;
  std::deque<Connection> connections;  // oldest first
  Clock::time_point listenPausedUntil;
  std::thread thread;
};

HttpResponder::HttpResponder(const std::string& host, int port, Pages pages, HttpLimits limits)
    : impl_(std::make_unique<Impl>(host, port, std::move(pages), limits)) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

HttpResponder::~HttpResponder() {
  const char byte = 1;
  const auto& to = impl_->waker.address;
  ::sendto(impl_->waker.socket.get(), &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  impl_->thread.join();
}

}  // namespace zqx
