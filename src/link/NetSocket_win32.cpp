// The network ports' sockets on Windows: Winsock with non-blocking sockets.
// WSAPoll cannot wait on an event, so waits are cut into slices of
// kWaitSlice that look at the waker's flag between them.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <algorithm>

#include "link/NetSocket.h"

namespace zqx::net {
namespace {

using Clock = std::chrono::steady_clock;
// The longest a Signal normally goes unnoticed during a wait. A smaller value reacts faster but
// wakes the thread more often.
constexpr std::chrono::milliseconds kWaitSlice{50};

// Winsock is started once per process and left running to its end.
bool StartWinsock() {
  // A static local is initialised once even when threads arrive together, and the result is kept:
  // after a failed start, later calls return false without trying again.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// SOCKET is unsigned, so kNoSocket (-1) becomes INVALID_SOCKET and the two markers match in both
// directions.
SOCKET AsSocket(Socket socket) { return static_cast<SOCKET>(socket); }

std::string SystemText(int error) {
  char text[256] = {};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(error),
                   MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  // The buffer was zeroed, so a code without a system text gives an empty string here and ends as,
  // for example, "socket error 12345".
  std::string message(text);
  // System texts end in a full stop and a line break, which would spoil a message that the text is
  // built into.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "socket error " + std::to_string(error) : message;
}

void SetNonBlocking(SOCKET socket) {
  u_long on = 1;
  ::ioctlsocket(socket, FIONBIO, &on);
}

void SetNoDelay(SOCKET socket) {
  const BOOL on = TRUE;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

addrinfo* Resolve(const std::string& host, const std::string& port, bool passive, std::string& error) {
  // ConnectTo and ListenOn both resolve before they create a socket, so this check starts Winsock
  // ahead of their other calls.
  if (!StartWinsock()) {
    error = "the network cannot be used (WSAStartup failed)";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  const int failure = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (failure != 0) {
    // On Windows getaddrinfo returns Winsock error codes, so SystemText can describe them.
    error = "cannot find host " + host + ": " + SystemText(failure);
    return nullptr;
  }
  return found;
}

// WSAPoll on fds in slices until one is ready, `wait` has passed (negative:
// no limit) or the waker is signalled (-2).
int PollSliced(WSAPOLLFD* fds, ULONG count, std::chrono::milliseconds wait, Waker& waker) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    // Looked at before the first poll too, so a Signal sent before the wait began still ends it.
    // Clear consumes the signal, so the next wait starts fresh.
    if (waker.Clear()) return -2;
    auto slice = kWaitSlice;
    if (wait.count() >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return 0;
      // The last slice is cut to the time left: a wait of 120 ms runs as about 50, 50 and 20 ms.
      slice = std::min(slice, left);
    }
    const int ready = ::WSAPoll(fds, count, static_cast<INT>(slice.count()));
    // 0 only means that this slice ran out, so the loop goes on. A failed WSAPoll returns -1,
    // which callers can tell from the -2 of a wake.
    if (ready != 0) return ready;
  }
}

}  // namespace

// There is no pipe on Windows: both ends keep -1 and the flag alone carries the signal.
Waker::Waker() = default;
Waker::~Waker() = default;
void Waker::Signal() { signalled_ = true; }
// Reading and resetting in one step means a Signal from another thread is either reported now or
// kept for the next call.
bool Waker::Clear() { return signalled_.exchange(false); }

Socket ConnectTo(const std::string& host, const std::string& port, std::chrono::milliseconds timeout,
                 Waker& waker, std::string& error, bool* noAnswer) {
  if (noAnswer != nullptr) *noAnswer = false;
  addrinfo* found = Resolve(host, port, false, error);
  if (found == nullptr) return kNoSocket;
  error.clear();
  SOCKET connected = INVALID_SOCKET;
  for (addrinfo* entry = found; entry != nullptr && connected == INVALID_SOCKET; entry = entry->ai_next) {
    const SOCKET socket = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (socket == INVALID_SOCKET) continue;
    SetNonBlocking(socket);
    // The error code is fetched right after the call, before another Winsock call can replace it.
    int failure = ::connect(socket, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0 ? 0 : ::WSAGetLastError();
    // This is how Winsock reports a non-blocking connect that is still under way; other codes are
    // final and skip the wait.
    if (failure == WSAEWOULDBLOCK) {
      WSAPOLLFD fds{socket, POLLWRNORM, 0};
      const int ready = PollSliced(&fds, 1, timeout, waker);
      // The wake has already been cleared by PollSliced. Leaving the loop skips the remaining
      // addresses, and the list is still freed below.
      if (ready == -2) {
        ::closesocket(socket);
        error = "stopped";
        if (noAnswer != nullptr) *noAnswer = false;
        break;
      }
      // failure still holds WSAEWOULDBLOCK. Each outcome below replaces it: the timeout code, the
      // socket's own result (0 when connected), or the reason that result could not be read.
      int size = sizeof failure;
      if (ready <= 0) {
        failure = WSAETIMEDOUT;
      } else if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &size) != 0) {
        failure = ::WSAGetLastError();
      }
    }
    if (failure == 0) {
      connected = socket;
    } else {
      // The last address tried says how the connect ended.
      if (noAnswer != nullptr) *noAnswer = failure == WSAETIMEDOUT;
      error = SystemText(failure);
      ::closesocket(socket);
    }
  }
  ::freeaddrinfo(found);
  if (connected == INVALID_SOCKET) return kNoSocket;
  SetNoDelay(connected);
  return static_cast<Socket>(connected);
}

Socket ListenOn(const std::string& address, const std::string& port, std::string& error) {
  addrinfo* found = Resolve(address, port, true, error);
  if (found == nullptr) return kNoSocket;
  SOCKET listening = INVALID_SOCKET;
  for (addrinfo* entry = found; entry != nullptr && listening == INVALID_SOCKET; entry = entry->ai_next) {
    const SOCKET socket = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (socket == INVALID_SOCKET) continue;
    // No second program may take the same port.
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (::bind(socket, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0 && ::listen(socket, 4) == 0) {
      // AcceptWaiting relies on this: on a blocking listener, accept would hang when no connection
      // waits.
      SetNonBlocking(socket);
      listening = socket;
    } else {
      // Taken before closesocket, which may set another error code.
      error = SystemText(::WSAGetLastError());
      ::closesocket(socket);
    }
  }
  ::freeaddrinfo(found);
  return listening == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(listening);
}

Socket AcceptWaiting(Socket listener) {
  const SOCKET socket = ::accept(AsSocket(listener), nullptr, nullptr);
  if (socket == INVALID_SOCKET) return kNoSocket;
  // ReceiveSome and SendAll need a non-blocking socket: they take WSAEWOULDBLOCK as the sign that
  // nothing is waiting or that there is no room.
  SetNonBlocking(socket);
  SetNoDelay(socket);
  return static_cast<Socket>(socket);
}

WaitResult WaitReadable(Socket first, Socket second, std::chrono::milliseconds wait, Waker& waker,
                        bool& readyFirst) {
  // Without a second socket its entry holds INVALID_SOCKET, and the count below keeps WSAPoll from
  // seeing it.
  WSAPOLLFD fds[2] = {{AsSocket(first), POLLRDNORM, 0}, {AsSocket(second), POLLRDNORM, 0}};
  const int ready = PollSliced(fds, second == kNoSocket ? 1 : 2, wait, waker);
  if (ready == -2) return WaitResult::Woken;
  if (ready < 0) return WaitResult::Failed;
  if (ready == 0) return WaitResult::TimedOut;
  // Written only for Ready; a hang-up or error on the first socket counts too. When both are ready
  // this is true, and the second waits for a later call.
  readyFirst = fds[0].revents != 0;
  return WaitResult::Ready;
}

long ReceiveSome(Socket socket, char* buffer, std::size_t size) {
  // recv takes its length as an int, so a larger buffer is offered only up to the int maximum.
  const int count = ::recv(AsSocket(socket), buffer, static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)), 0);
  if (count >= 0) return count;
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? -1 : -2;
}

bool SendAll(Socket socket, const std::string& bytes, std::chrono::milliseconds timeout) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // At most an int's worth is offered per call; the loop sends the remainder from the new
    // offset.
    const int sent = ::send(AsSocket(socket), bytes.data() + offset,
                            static_cast<int>(std::min<std::size_t>(bytes.size() - offset, 0x7FFFFFFF)), 0);
    if (sent > 0) {
      offset += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    WSAPOLLFD entry{AsSocket(socket), POLLWRNORM, 0};
    // Reached when the send buffer is full. The timeout applies to each such wait, so a slow peer
    // that keeps taking bytes may use longer in total. This wait does not look at a waker.
    if (::WSAPoll(&entry, 1, static_cast<INT>(timeout.count())) <= 0) return false;
  }
  return true;
}

void KeepAlive(Socket socket, std::chrono::seconds idle, std::chrono::seconds silence) {
  // Windows probes ten times at the interval; they share what is left of the silence.
  tcp_keepalive values{};
  values.onoff = 1;
  // Both times are in milliseconds here, so the seconds are multiplied by 1000.
  values.keepalivetime = static_cast<ULONG>(std::max<long long>(1, idle.count()) * 1000);
  // With idle 10 and silence 30 the interval is 20 * 1000 / 10 = 2000 ms, so ten probes end at 10
  // + 20 = 30 seconds. The floor of 100 ms covers a silence at or below idle.
  values.keepaliveinterval = static_cast<ULONG>(std::max<long long>(100, (silence - idle).count() * 1000 / 10));
  DWORD returned = 0;
  ::WSAIoctl(AsSocket(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
}

void CloseSocket(Socket socket) {
  // Callers may pass kNoSocket, so they need not check whether they hold a socket.
  if (socket != kNoSocket) ::closesocket(AsSocket(socket));
}

}  // namespace zqx::net
