// Sockets on Winsock: non-blocking sockets waited on with WSAPoll. WSAPoll
// waits on sockets only, so the wake-up is a datagram socket on 127.0.0.1
// connected to itself: a Signal sends it a byte.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/Socket.h"
#include "platform/SocketSteps.h"

namespace zqx::net {
namespace {

SOCKET AsSocket(Socket socket) { return static_cast<SOCKET>(socket); }

// Winsock is started once per process and left running to its end; empty
// when it started, else why not.
const std::string& WinsockFailure() {
  // A static local is set up once even when several threads arrive together, so WSAStartup runs a
  // single time and later calls read the stored result. The Waker constructor and Lookup both ask
  // here before their first socket call, as Winsock calls fail until it has started.
  static const std::string failure = [] {
    WSADATA data;
    const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    return rc == 0 ? std::string() : "Windows sockets cannot start (error " + std::to_string(rc) + ")";
  }();
  return failure;
}

bool SetNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

INT PollWait(std::chrono::milliseconds wait) {
  // WSAPoll takes -1 for no limit, and a wait too long for an INT is cut to the largest one.
  if (wait.count() < 0) return -1;
  return wait.count() > INT_MAX ? INT_MAX : static_cast<INT>(wait.count());
}

// recv and send take an int length, so larger buffers are cut to INT_MAX. The count returned tells
// the caller how much was done, and SendAll sends the rest in further rounds.
int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

Waker::Waker() {
  if (!WinsockFailure().empty()) {
    failure_ = WinsockFailure();
    return;
  }
  const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  // The port stays 0, so bind picks a free one. getsockname then writes the real port back into
  // `address`, and connecting to that makes the socket its own peer. The calls depend on this
  // order.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (socket == INVALID_SOCKET || !SetNonBlocking(socket) ||
      ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // The error is read before closesocket, which could replace it.
    failure_ = "the wake-up socket cannot be made: " + steps::ErrorText(::WSAGetLastError());
    if (socket != INVALID_SOCKET) ::closesocket(socket);
    return;
  }
  readEnd_ = static_cast<Socket>(socket);
  // One socket serves as both ends, so the destructor closes only readEnd_; closing writeEnd_ as
  // well would close the same handle twice.
  writeEnd_ = readEnd_;
}

Waker::~Waker() { CloseSocket(readEnd_); }

void Waker::Signal() {
  // Set before the datagram is sent, so that whoever it wakes finds the flag in Clear.
  signalled_ = true;
  const char byte = 1;
  // A full queue already wakes the wait.
  if (writeEnd_ != kNoSocket) ::send(AsSocket(writeEnd_), &byte, 1, 0);
}

bool Waker::Clear() {
  char drained[64];
  if (readEnd_ != kNoSocket) {
    // Each recv takes one datagram, that is, the single byte of one Signal. The socket is
    // non-blocking, so the loop ends with an error once nothing is left. Only then is the flag
    // taken: a Signal arriving between the two steps leaves its datagram behind and still ends the
    // next wait.
    while (::recv(AsSocket(readEnd_), drained, sizeof drained, 0) > 0) {
    }
  }
  return signalled_.exchange(false);
}

namespace steps {

std::vector<Endpoint> Lookup(const std::string& host, const std::string& port, bool passive, std::string& error) {
  // A lookup comes before any Open in ConnectTo and ListenOn, so a Winsock that cannot start is
  // reported here and neither goes on to make a socket.
  if (!WinsockFailure().empty()) {
    error = WinsockFailure();
    return {};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  const int failure = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (failure != 0) {
    // On Windows getaddrinfo returns Winsock error codes, so ErrorText can put them into words
    // like any other.
    error = ErrorText(failure);
    return {};
  }
  std::vector<Endpoint> endpoints;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    Endpoint endpoint{entry->ai_family, entry->ai_socktype, entry->ai_protocol};
    // The copy outlives the list freed below, and is held to the size of the array.
    endpoint.size = std::min<std::size_t>(entry->ai_addrlen, endpoint.address.size());
    std::memcpy(endpoint.address.data(), entry->ai_addr, endpoint.size);
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  return endpoints;
}

Socket Open(const Endpoint& endpoint, int& error) {
  const SOCKET socket = ::socket(endpoint.family, endpoint.type, endpoint.protocol);
  // A socket that cannot be made non-blocking is given up, since connect, accept and the reads and
  // writes here count on not waiting. The error is saved before closesocket can change it.
  if (socket == INVALID_SOCKET || !SetNonBlocking(socket)) {
    error = ::WSAGetLastError();
    if (socket != INVALID_SOCKET) ::closesocket(socket);
    return kNoSocket;
  }
  return static_cast<Socket>(socket);
}

int StartConnect(Socket socket, const Endpoint& endpoint) {
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
  return ::connect(AsSocket(socket), address, static_cast<int>(endpoint.size)) == 0 ? 0 : ::WSAGetLastError();
}

// Winsock reports a connect under way on a non-blocking socket as WSAEWOULDBLOCK, not as
// WSAEINPROGRESS.
bool InProgress(int error) { return error == WSAEWOULDBLOCK; }

int ConnectOutcome(Socket socket) {
  int failure = 0;
  int size = sizeof failure;
  // Gives the result of the connect itself; a failure of the query is returned in its place.
  if (::getsockopt(AsSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &size) != 0) {
    return ::WSAGetLastError();
  }
  return failure;
}

int BindAndListen(Socket socket, const Endpoint& endpoint, int queue) {
  // Windows lets a second program bind a port taken with SO_REUSEADDR;
  // exclusive use makes a taken port fail here instead. A closed
  // connection's wait does not hold the port on Windows.
  const BOOL on = TRUE;
  ::setsockopt(AsSocket(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
  // The option above has to be set before bind to have an effect. A negative queue asks for
  // SOMAXCONN, and listen runs only if bind worked.
  if (::bind(AsSocket(socket), address, static_cast<int>(endpoint.size)) != 0 ||
      ::listen(AsSocket(socket), queue < 0 ? SOMAXCONN : queue) != 0) {
    return ::WSAGetLastError();
  }
  return 0;
}

int TimedOutError() { return WSAETIMEDOUT; }
int NoAddressError() { return WSAEADDRNOTAVAIL; }
// With exclusive use, a port held by another socket can be refused as WSAEACCES as well as
// WSAEADDRINUSE, so both count as taken.
bool AddressTaken(int error) { return error == WSAEADDRINUSE || error == WSAEACCES; }

std::string ErrorText(int error) {
  char text[256] = {};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(error),
                   MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  // The buffer starts zeroed, so when the system has no text for the code the message is empty and
  // the number is given instead.
  std::string message(text);
  // System messages end in a full stop and a line break, which would spoil a longer sentence:
  // "Refused.\r\n" becomes "Refused".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "socket error " + std::to_string(error) : message;
}

}  // namespace steps

int LocalPort(Socket socket) {
  sockaddr_storage address{};
  int size = sizeof address;
  if (::getsockname(AsSocket(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  // The port is in a different structure for each family; any other family gives 0.
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

Socket Accept(Socket listener, bool* outOfSockets) {
  if (outOfSockets != nullptr) *outOfSockets = false;
  for (;;) {
    const SOCKET socket = ::accept(AsSocket(listener), nullptr, nullptr);
    if (socket == INVALID_SOCKET) {
      const int error = ::WSAGetLastError();
      // A client that reset its connection while queued is skipped and the next one tried. When no
      // connection waits, a non-blocking listener fails with WSAEWOULDBLOCK, which ends the loop
      // with kNoSocket.
      if (error == WSAECONNRESET || error == WSAEINTR) continue;
      if (outOfSockets != nullptr) *outOfSockets = error == WSAEMFILE || error == WSAENOBUFS;
      return kNoSocket;
    }
    // A connection that cannot be made non-blocking is closed, and the loop takes the next one.
    if (SetNonBlocking(socket)) return static_cast<Socket>(socket);
    ::closesocket(socket);
  }
}

WaitResult Wait(std::span<Watched> watched, std::chrono::milliseconds wait, Waker* waker) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(watched.size() + 1);
  for (Watched& entry : watched) {
    entry.ready = false;
    const SHORT events = entry.interest == Interest::Read    ? POLLRDNORM
                         : entry.interest == Interest::Write ? POLLWRNORM
                                                             : 0;
    fds.push_back({AsSocket(entry.socket), events, 0});
  }
  const bool wakeable = waker != nullptr && waker->Handle() != kNoSocket;
  // Added after the watched sockets, to keep their indexes the same in both lists.
  if (wakeable) fds.push_back({AsSocket(waker->Handle()), POLLRDNORM, 0});
  const int ready = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), PollWait(wait));
  if (ready == SOCKET_ERROR) return WaitResult::Failed;
  // Checked before the sockets, so a stop is noticed even when data keeps coming. The `ready`
  // flags are then all still false.
  if (wakeable && fds.back().revents != 0) {
    waker->Clear();
    return WaitResult::Woken;
  }
  if (ready == 0) return WaitResult::TimedOut;
  // Any event counts, including a hang-up or an error that was not asked for; the read or write
  // that follows tells which it was.
  for (std::size_t i = 0; i < watched.size(); ++i) watched[i].ready = fds[i].revents != 0;
  return WaitResult::Ready;
}

long ReceiveSome(Socket socket, char* buffer, std::size_t size) {
  const int count = ::recv(AsSocket(socket), buffer, Chunk(size), 0);
  if (count >= 0) return count;
  // A full or empty buffer is told apart from a broken connection by this one code; everything
  // else counts as failed.
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? -1 : -2;
}

long SendSome(Socket socket, const char* bytes, std::size_t size) {
  const int count = ::send(AsSocket(socket), bytes, Chunk(size), 0);
  if (count >= 0) return count;
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? -1 : -2;
}

void ShutdownSending(Socket socket) { ::shutdown(AsSocket(socket), SD_SEND); }

void NoDelay(Socket socket) {
  const BOOL on = TRUE;
  ::setsockopt(AsSocket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void KeepAlive(Socket socket, std::chrono::seconds idle, std::chrono::seconds silence) {
  // Windows probes ten times at the interval; they share what is left of the silence.
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(std::max<long long>(1, idle.count()) * 1000);
  // Both times are in milliseconds. Idle 60 s and silence 90 s give 30000 / 10 = 3000 ms between
  // probes, and ten of them fill the remaining 30 s. A silence no longer than idle gives the
  // lowest interval, 100 ms.
  values.keepaliveinterval = static_cast<ULONG>(std::max<long long>(100, (silence - idle).count() * 1000 / 10));
  DWORD returned = 0;
  ::WSAIoctl(AsSocket(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
}

void CloseSocket(Socket socket) {
  // kNoSocket is what a released or moved-from OwnedSocket and a Waker that could not be made
  // hold, and for them nothing is closed.
  if (socket != kNoSocket) ::closesocket(AsSocket(socket));
}

}  // namespace zqx::net
