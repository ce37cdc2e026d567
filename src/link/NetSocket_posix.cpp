// The network ports' sockets on POSIX systems: non-blocking sockets waited
// on with poll() together with the read end of a wake-up pipe.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "link/NetSocket.h"

namespace zqx::net {
namespace {

using Clock = std::chrono::steady_clock;

// poll() takes an int where a negative value means no limit. A longer wait is capped at INT_MAX
// milliseconds instead of wrapping into a negative one.
int PollWait(std::chrono::milliseconds wait) {
  if (wait.count() < 0) return -1;
  return wait.count() > INT_MAX ? INT_MAX : static_cast<int>(wait.count());
}

// The caller owns the returned list and frees it with freeaddrinfo. AF_UNSPEC lets a name yield
// both IPv4 and IPv6 entries, which the callers try in turn.
addrinfo* Resolve(const std::string& host, const std::string& port, bool passive, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  const int failure = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (failure != 0) {
    error = "cannot find host " + host + ": " + ::gai_strerror(failure);
    return nullptr;
  }
  return found;
}

// poll() on fds for up to `wait` (negative: no limit), again after a signal.
int PollUntil(pollfd* fds, nfds_t count, std::chrono::milliseconds wait) {
  // Fixed once, so that interrupted polls do not stretch the wait: with 1000 ms asked for and a
  // signal after 400 ms, the next poll gets 600 ms. A negative wait leaves the deadline unused.
  const auto deadline = Clock::now() + wait;
  for (;;) {
    std::chrono::milliseconds left = wait;
    if (wait.count() >= 0) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // A deadline just passed must give 0 here, since a negative value would make poll() wait
      // without limit.
      if (left.count() < 0) left = std::chrono::milliseconds::zero();
    }
    const int ready = ::poll(fds, count, PollWait(left));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

}  // namespace

Waker::Waker() {
  int ends[2];
  // Both ends are non-blocking: Signal must not hang on a full pipe, and Clear reads until the
  // pipe is empty. If no pipe can be made, both ends stay -1 and the other methods skip them.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
  }
}

Waker::~Waker() {
  if (readEnd_ >= 0) ::close(static_cast<int>(readEnd_));
  if (writeEnd_ >= 0) ::close(static_cast<int>(writeEnd_));
}

void Waker::Signal() {
  signalled_ = true;
  const char byte = 1;
  // A write that fails because the pipe is full loses nothing, as the bytes already there make
  // poll() return.
  if (writeEnd_ >= 0) [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(writeEnd_), &byte, 1);
}

bool Waker::Clear() {
  char drained[64];
  if (readEnd_ >= 0) {
    while (::read(static_cast<int>(readEnd_), drained, sizeof drained) > 0) {
    }
  }
  // The flag is reset after the drain. A Signal that falls between the two leaves its byte in the
  // pipe, so the next poll still wakes.
  return signalled_.exchange(false);
}

Socket ConnectTo(const std::string& host, const std::string& port, std::chrono::milliseconds timeout,
                 Waker& waker, std::string& error, bool* noAnswer) {
  if (noAnswer != nullptr) *noAnswer = false;
  addrinfo* found = Resolve(host, port, false, error);
  if (found == nullptr) return kNoSocket;
  // One deadline serves the whole address list: of 5000 ms, a first address that fails after 2000
  // ms leaves at most 3000 ms for the rest.
  const auto deadline = Clock::now() + timeout;
  error.clear();
  int connected = -1;
  for (addrinfo* entry = found; entry != nullptr && connected < 0; entry = entry->ai_next) {
    const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry->ai_protocol);
    if (fd < 0) continue;
    int failure = ::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0 ? 0 : errno;
    // A non-blocking connect normally reports EINPROGRESS and ends later. Immediate success or
    // refusal skips the wait.
    if (failure == EINPROGRESS) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {static_cast<int>(waker.Handle()), POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Without a pipe only the socket is polled, and fds[1].revents keeps its initial 0. The
      // lower bound of zero matters because a negative wait means no limit.
      const int ready = PollUntil(fds, waker.Handle() >= 0 ? 2 : 1, std::max(left, std::chrono::milliseconds::zero()));
      // The waker is looked at before the socket, so a stop wins even when the connect finishes at
      // the same moment. The signal is not cleared here.
      if (fds[1].revents != 0) {
        ::close(fd);
        error = "stopped";
        if (noAnswer != nullptr) *noAnswer = false;
        break;
      }
      // failure still holds EINPROGRESS. A writable socket only says that the connect has ended;
      // SO_ERROR says how, with 0 for connected.
      socklen_t size = sizeof failure;
      if (ready <= 0) {
        failure = ETIMEDOUT;
      } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) {
        failure = errno;
      }
    }
    if (failure == 0) {
      connected = fd;
    } else {
      // The last address tried says how the connect ended.
      if (noAnswer != nullptr) *noAnswer = failure == ETIMEDOUT;
      error = std::strerror(failure);
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (connected >= 0) {
    // Turns off the gathering of small writes, so short messages leave at once.
    const int on = 1;
    ::setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  // Still -1 when no address worked, which equals kNoSocket.
  return connected;
}

Socket ListenOn(const std::string& address, const std::string& port, std::string& error) {
  addrinfo* found = Resolve(address, port, true, error);
  if (found == nullptr) return kNoSocket;
  int listening = -1;
  // Stops at the first address that can be bound, so one socket listens even when the name has
  // several addresses.
  for (addrinfo* entry = found; entry != nullptr && listening < 0; entry = entry->ai_next) {
    const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry->ai_protocol);
    if (fd < 0) continue;
    // Has to be set before bind. It lets the port be bound again while connections of an earlier
    // listener are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, entry->ai_addr, entry->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
      listening = fd;
    } else {
      // Read before the close, which may change errno.
      error = std::strerror(errno);
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  return listening;
}

Socket AcceptWaiting(Socket listener) {
  // The listener is non-blocking, so this returns at once when nobody waits. The flags are given
  // here because Linux does not pass the listener's non-blocking mode on to the accepted socket.
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return kNoSocket;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

WaitResult WaitReadable(Socket first, Socket second, std::chrono::milliseconds wait, Waker& waker,
                        bool& readyFirst) {
  // The optional second socket comes last so that the count can leave it out. poll() ignores a
  // negative descriptor, so a waker without a pipe does no harm in the first place.
  pollfd fds[3] = {{static_cast<int>(waker.Handle()), POLLIN, 0},
                   {static_cast<int>(first), POLLIN, 0},
                   {static_cast<int>(second), POLLIN, 0}};
  const int ready = PollUntil(fds, second == kNoSocket ? 2 : 3, wait);
  if (ready < 0) return WaitResult::Failed;
  // A wake goes before ready sockets; their bytes stay queued for the next call. Clearing it keeps
  // one Signal from ending the following wait too.
  if (fds[0].revents != 0) {
    waker.Clear();
    return WaitResult::Woken;
  }
  if (ready == 0) return WaitResult::TimedOut;
  // Written only for Ready. Errors and hang-ups count as well, so the caller's next read meets
  // them. When both sockets are ready this is true, and the second is found by a later wait.
  readyFirst = fds[1].revents != 0;
  return WaitResult::Ready;
}

long ReceiveSome(Socket socket, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::recv(static_cast<int>(socket), buffer, size, 0);
    if (count >= 0) return static_cast<long>(count);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
  }
}

bool SendAll(Socket socket, const std::string& bytes, std::chrono::milliseconds timeout) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default.
    const ssize_t sent = ::send(static_cast<int>(socket), bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
    if (sent > 0) {
      // send may take only part: if 60 of 100 bytes fit, the next round starts at offset 60.
      offset += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd entry{static_cast<int>(socket), POLLOUT, 0};
    // The timeout starts anew at each wait, so it limits a standstill and not the whole transfer.
    // A broken connection also ends the poll, and the next send then reports it.
    if (PollUntil(&entry, 1, timeout) <= 0) return false;
  }
  return true;
}

void KeepAlive(Socket socket, std::chrono::seconds idle, std::chrono::seconds silence) {
  const int fd = static_cast<int>(socket);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  const int idleSeconds = static_cast<int>(std::max<long long>(1, idle.count()));
  const int probes = 3;
  // The probes share the time left after idle: with idle 10 and silence 30 the interval is 20 / 3
  // = 6 seconds, so the last one runs out at 10 + 3 * 6 = 28. The lower bound of 1 covers a
  // silence close to or below idle.
  const int interval = static_cast<int>(std::max<long long>(1, (silence - idle).count() / probes));
#ifdef TCP_KEEPIDLE
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
#endif
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#ifdef TCP_USER_TIMEOUT
  // The option takes milliseconds: a silence of 30 seconds becomes 30000.
  const unsigned int userTimeout = static_cast<unsigned int>(silence.count() * 1000);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#endif
}

void CloseSocket(Socket socket) {
  if (socket != kNoSocket) ::close(static_cast<int>(socket));
}

}  // namespace zqx::net
