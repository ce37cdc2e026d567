// The HTTP responder on POSIX sockets: one thread polls the listening
// socket, a wake-up pipe and every connection, all of them non-blocking, and
// moves each connection on by what it is ready for.

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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

// A descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { Close(); }
  int get() const { return fd_; }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

struct Connection {
  Descriptor socket;
  Clock::time_point deadline;  // closed then, whatever its state
  std::string received;        // the request head so far
  std::string reply;           // the answer, once the head has come
  std::size_t sent = 0;
  bool answered = false;   // reply holds the answer
  bool finished = false;   // the answer is sent and the write side shut
  bool done = false;       // to be closed
};

std::string ListenFailure(int error) {
  if (error == EADDRINUSE) return "is the port taken by another program?";
  return std::strerror(error);
}

Descriptor Listen(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int lookup = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (lookup != 0) throw Error(std::string("the address cannot be found: ") + ::gai_strerror(lookup));
  int lastError = EADDRNOTAVAIL;
  Descriptor listening;
  for (const addrinfo* a = found; a != nullptr && listening.get() < 0; a = a->ai_next) {
    Descriptor candidate(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (candidate.get() < 0) {
      lastError = errno;
      continue;
    }
    // A restarted bridge takes its port back at once, without waiting for
    // the last run's closed connections to time out.
    const int on = 1;
    ::setsockopt(candidate.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(candidate.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(candidate.get(), SOMAXCONN) != 0) {
      lastError = errno;
      continue;
    }
    listening = std::move(candidate);
  }
  ::freeaddrinfo(found);
  if (listening.get() < 0) throw Error(ListenFailure(lastError));
  return listening;
}

// Where the request head ends (after its blank line), if it has come.
std::optional<std::size_t> HeadEnd(const std::string& received) {
  const std::size_t crlf = received.find("\r\n\r\n");
  const std::size_t lf = received.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::nullopt;
  return std::min(crlf == std::string::npos ? std::string::npos : crlf + 4,
                  lf == std::string::npos ? std::string::npos : lf + 2);
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

struct HttpResponder::Impl {
  Impl(Descriptor listeningSocket, Pages answerFor, HttpLimits chosenLimits)
      : listening(std::move(listeningSocket)), pages(std::move(answerFor)), limits(chosenLimits) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw Error(std::strerror(errno));
    wakeRead = Descriptor(ends[0]);
    wakeWrite = Descriptor(ends[1]);
  }

  void Run() {
    std::vector<pollfd> polled;
    for (;;) {
      const bool listenPaused = Clock::now() < listenPausedUntil;
      polled.assign({{wakeRead.get(), POLLIN, 0}, {listening.get(), listenPaused ? short{0} : short{POLLIN}, 0}});
      for (const Connection& c : connections) {
        const bool sending = c.answered && !c.finished;
        polled.push_back({c.socket.get(), sending ? short{POLLOUT} : short{POLLIN}, 0});
      }
      if (::poll(polled.data(), polled.size(), WaitMs()) < 0) {
        if (errno == EINTR) continue;
        // Out of memory for the poll itself: let every client go and go on.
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
      if ((polled[1].revents & POLLIN) != 0) Accept(now);
    }
  }

  // Takes every waiting connection; beyond the limit the oldest give way.
  void Accept(Clock::time_point now) {
    for (;;) {
      Descriptor accepted(::accept4(listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (accepted.get() < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE) {
          if (!connections.empty()) {
            connections.pop_front();
            continue;
          }
          // No descriptor to give back: try again a little later rather than
          // spin on a listening socket that stays ready.
          listenPausedUntil = now + std::chrono::milliseconds(100);
        }
        return;
      }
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
      const ssize_t count = ::recv(c.socket.get(), buffer, sizeof buffer, 0);
      if (count > 0) {
        c.received.append(buffer, static_cast<std::size_t>(count));
      } else if (count < 0 && errno == EINTR) {
        continue;
      } else {
        peerDone = count == 0 || !WouldBlock(errno);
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
      const ssize_t count = ::send(c.socket.get(), c.reply.data() + c.sent, c.reply.size() - c.sent, MSG_NOSIGNAL);
      if (count >= 0) {
        c.sent += static_cast<std::size_t>(count);
      } else if (errno != EINTR) {
        c.done = !WouldBlock(errno);
        return;
      }
    }
    // All said. The connection stays until the client closes it (or the
    // deadline), so that bytes it still sends cannot reset the connection
    // before it has read the answer.
    ::shutdown(c.socket.get(), SHUT_WR);
    c.finished = true;
  }

  void DrainUntilClosed(Connection& c) {
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::recv(c.socket.get(), buffer, sizeof buffer, 0);
      if (count > 0 || (count < 0 && errno == EINTR)) continue;
      c.done = count == 0 || !WouldBlock(errno);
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

  Descriptor listening;
  Pages pages;
  HttpLimits limits;
  Descriptor wakeRead;
  Descriptor wakeWrite;
  std::deque<Connection> connections;  // oldest first
  Clock::time_point listenPausedUntil;
  std::thread thread;
};

HttpResponder::HttpResponder(const std::string& host, int port, Pages pages, HttpLimits limits)
    : impl_(std::make_unique<Impl>(Listen(host, port), std::move(pages), limits)) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

HttpResponder::~HttpResponder() {
  const char byte = 1;
  // A full pipe already wakes the thread.
  [[maybe_unused]] const ssize_t written = ::write(impl_->wakeWrite.get(), &byte, 1);
  impl_->thread.join();
}

}  // namespace zqx
