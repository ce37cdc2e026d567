// Sockets on POSIX systems: non-blocking sockets waited on with poll()
// together with the read end of a wake-up pipe.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/Socket.h"
#include "platform/SocketSteps.h"

namespace zqx::net {
namespace {

using Clock = std::chrono::steady_clock;

int Fd(Socket socket) { return static_cast<int>(socket); }

// poll takes its time as an int of milliseconds, with -1 for no limit. A longer wait is cut to
// INT_MAX, about 24 days, as a plain cast could turn it into a wrong or negative time.
int PollWait(std::chrono::milliseconds wait) {
  if (wait.count() < 0) return -1;
  return wait.count() > INT_MAX ? INT_MAX : static_cast<int>(wait.count());
}

// poll() on fds for up to `wait` (negative: no limit), again after a signal.
int PollUntil(pollfd* fds, nfds_t count, std::chrono::milliseconds wait) {
  // Fixed before the first poll, so that interruptions do not stretch the wait: 1000 ms
  // interrupted after 300 goes on with 700. A negative wait does not use it.
  const auto deadline = Clock::now() + wait;
  for (;;) {
    std::chrono::milliseconds left = wait;
    if (wait.count() >= 0) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds::zero();
    }
    const int ready = ::poll(fds, count, PollWait(left));
    // errno counts only when poll returned a negative value; an interruption by a signal goes
    // round again, and any other failure goes back to the caller.
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

Waker::Waker() {
  int ends[2];
  // Both ends must be non-blocking: Clear reads until the pipe is empty and would hang there
  // otherwise, and Signal would hang on a full pipe.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    failure_ = std::strerror(errno);
    return;
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
}

Waker::~Waker() {
  if (readEnd_ >= 0) ::close(Fd(readEnd_));
  if (writeEnd_ >= 0) ::close(Fd(writeEnd_));
}

void Waker::Signal() {
  // The flag is set before the byte is written, so a thread woken by that byte finds it set when
  // it calls Clear.
  signalled_ = true;
  const char byte = 1;
  // A full pipe already wakes the wait.
  if (writeEnd_ >= 0) [[maybe_unused]] const ssize_t written = ::write(Fd(writeEnd_), &byte, 1);
}

bool Waker::Clear() {
  char drained[64];
  // The pipe is emptied before the flag is taken. The other way round, a Signal between the two
  // steps would lose its byte while its flag stayed set, and the next wait would not wake. In this
  // order its byte stays in the pipe. With 100 bytes waiting, the reads take 64, then 36, then
  // fail on the empty pipe.
  if (readEnd_ >= 0) {
    while (::read(Fd(readEnd_), drained, sizeof drained) > 0) {
    }
  }
  return signalled_.exchange(false);
}

namespace steps {

std::vector<Endpoint> Lookup(const std::string& host, const std::string& port, bool passive, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  // An empty host is passed as null, which getaddrinfo turns into the wildcard address when
  // passive and the loopback address when not.
  const int failure = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (failure != 0) {
    error = ::gai_strerror(failure);
    return {};
  }
  std::vector<Endpoint> endpoints;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    Endpoint endpoint{entry->ai_family, entry->ai_socktype, entry->ai_protocol};
    // The address is copied by value, because the list it comes from is freed below; the size is
    // held to the 128 bytes of the array.
    endpoint.size = std::min<std::size_t>(entry->ai_addrlen, endpoint.address.size());
    std::memcpy(endpoint.address.data(), entry->ai_addr, endpoint.size);
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  return endpoints;
}

Socket Open(const Endpoint& endpoint, int& error) {
  // Both flags are set as the socket is created, so there is no moment in which another thread's
  // exec could pass it on. `error` is written only on failure, and callers keep their earlier
  // value otherwise.
  const int fd = ::socket(endpoint.family, endpoint.type | SOCK_CLOEXEC | SOCK_NONBLOCK, endpoint.protocol);
  if (fd < 0) error = errno;
  return fd < 0 ? kNoSocket : fd;
}

int StartConnect(Socket socket, const Endpoint& endpoint) {
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
  // On a non-blocking socket an error here is often just EINPROGRESS, so callers must ask
  // InProgress before taking it as a failure.
  return ::connect(Fd(socket), address, static_cast<socklen_t>(endpoint.size)) == 0 ? 0 : errno;
}

bool InProgress(int error) { return error == EINPROGRESS; }

int ConnectOutcome(Socket socket) {
  int failure = 0;
  socklen_t size = sizeof failure;
  // SO_ERROR holds the result of the finished connect, and reading it clears it, so it can be
  // asked for only once. If the query itself fails, its own error stands in.
  if (::getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &failure, &size) != 0) return errno;
  return failure;
}

int BindAndListen(Socket socket, const Endpoint& endpoint, int queue) {
  // A restarted bridge takes its port back at once, without waiting for
  // the last run's closed connections to time out.
  const int on = 1;
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
  // A failed bind skips the listen, so errno belongs to the call that failed. A negative queue,
  // such as kLongestQueue, becomes SOMAXCONN.
  if (::bind(Fd(socket), address, static_cast<socklen_t>(endpoint.size)) != 0 ||
      ::listen(Fd(socket), queue < 0 ? SOMAXCONN : queue) != 0) {
    return errno;
  }
  return 0;
}

int TimedOutError() { return ETIMEDOUT; }
int NoAddressError() { return EADDRNOTAVAIL; }
bool AddressTaken(int error) { return error == EADDRINUSE; }
std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace steps

int LocalPort(Socket socket) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  // After binding to port 0 this is how to learn the port the system chose. The port is stored in
  // network byte order, hence ntohs.
  if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

Socket Accept(Socket listener, bool* outOfSockets) {
  if (outOfSockets != nullptr) *outOfSockets = false;
  for (;;) {
    // The flags are given again because on Linux an accepted socket does not take them over from
    // the listener.
    const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return fd;
    // An interrupted call, or a client that gave up while it was queued, is no reason to stop: the
    // next connection may be waiting. On a non-blocking listener an empty queue ends the loop.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (outOfSockets != nullptr) *outOfSockets = errno == EMFILE || errno == ENFILE;
    return kNoSocket;
  }
}

WaitResult Wait(std::span<Watched> watched, std::chrono::milliseconds wait, Waker* waker) {
  std::vector<pollfd> fds;
  fds.reserve(watched.size() + 1);
  for (Watched& entry : watched) {
    entry.ready = false;
    // With Nothing, poll still reports a hang-up or an error, so such a socket can become ready
    // too.
    const short events = entry.interest == Interest::Read ? POLLIN : entry.interest == Interest::Write ? POLLOUT : 0;
    fds.push_back({Fd(entry.socket), events, 0});
  }
  const bool wakeable = waker != nullptr && waker->Handle() != kNoSocket;
  // The waker goes last, so that fds[i] matches watched[i] and fds.back() is the waker.
  if (wakeable) fds.push_back({Fd(waker->Handle()), POLLIN, 0});
  const int ready = PollUntil(fds.data(), fds.size(), wait);
  if (ready < 0) return WaitResult::Failed;
  // A Signal comes before ready sockets: the result is Woken and every `ready` stays false, even
  // if a socket had data. That data is still there for the next Wait.
  if (wakeable && fds.back().revents != 0) {
    waker->Clear();
    return WaitResult::Woken;
  }
  if (ready == 0) return WaitResult::TimedOut;
  for (std::size_t i = 0; i < watched.size(); ++i) watched[i].ready = fds[i].revents != 0;
  return WaitResult::Ready;
}

long ReceiveSome(Socket socket, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::recv(Fd(socket), buffer, size, 0);
    if (count >= 0) return static_cast<long>(count);
    if (errno == EINTR) continue;
    return WouldBlock(errno) ? -1 : -2;
  }
}

long SendSome(Socket socket, const char* bytes, std::size_t size) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default. With it the send fails and gives -2.
    const ssize_t count = ::send(Fd(socket), bytes, size, MSG_NOSIGNAL);
    if (count >= 0) return static_cast<long>(count);
    if (errno == EINTR) continue;
    return WouldBlock(errno) ? -1 : -2;
  }
}

void ShutdownSending(Socket socket) { ::shutdown(Fd(socket), SHUT_WR); }

void NoDelay(Socket socket) {
  const int on = 1;
  ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void KeepAlive(Socket socket, std::chrono::seconds idle, std::chrono::seconds silence) {
  const int fd = Fd(socket);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  const int idleSeconds = static_cast<int>(std::max<long long>(1, idle.count()));
  const int probes = 3;
  // The probes share what is left of the silence after the idle time: idle 60 s and silence 90 s
  // give (90 - 60) / 3 = 10 s between probes. If silence is not longer than idle, the interval is
  // held at 1 s.
  const int interval = static_cast<int>(std::max<long long>(1, (silence - idle).count() / probes));
#ifdef TCP_KEEPIDLE
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
#endif
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#ifdef TCP_USER_TIMEOUT
  // This option is in milliseconds, unlike the keepalive ones: 90 s becomes 90000.
  const unsigned int userTimeout = static_cast<unsigned int>(silence.count() * 1000);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#endif
}

void CloseSocket(Socket socket) {
  // An OwnedSocket that was released or moved from holds kNoSocket, so its destructor comes here
  // and closes nothing.
  if (socket != kNoSocket) ::close(Fd(socket));
}

}  // namespace zqx::net
