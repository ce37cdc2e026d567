// The GET on Winsock, for the Windows tests.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <stdexcept>

#include "support/HttpGet.h"

namespace zqx::test {

namespace {

// Winsock, started for as long as one helper call lasts.
struct WinsockUse {
  // Members are initialised in the order they are declared: data has to come before started, or
  // its own initialiser would clear what WSAStartup wrote.
  WinsockUse() : started(WSAStartup(MAKEWORD(2, 2), &data) == 0) {}
  ~WinsockUse() {
    if (started) WSACleanup();
  }
  WSADATA data{};
  bool started;
};

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

int FreeLocalPort() {
  WinsockUse winsock;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Port 0 lets the system pick a free port, and getsockname writes the chosen number over the 0
  // in address.
  sockaddr_in address = Loopback(0);
  int size = sizeof address;
  const bool found = s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  if (s != INVALID_SOCKET) closesocket(s);
  if (!found) throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(address.sin_port);
}

HttpResponse HttpGet(int port, const std::string& path) {
  // Declared before the socket work, so WSACleanup runs only after closesocket.
  WinsockUse winsock;
  if (!winsock.started) return {};
  std::string reply;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    // A guard against a hang, not a timing under test.
    const DWORD guardMs = 30000;
    // Winsock takes this timeout as a DWORD in milliseconds, not as a timeval: 30000 is 30
    // seconds.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&guardMs), sizeof guardMs);
    const sockaddr_in address = Loopback(port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
      send(s, request.data(), static_cast<int>(request.size()), 0);
      char buffer[4096];
      // recv returns 0 when the server closes and a negative value on an error or timeout; both
      // end the loop.
      for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    }
    closesocket(s);
  }
  // A failed socket or connect also ends here, with an empty reply to parse.
  return ParsedHttpReply(reply);
}

}  // namespace zqx::test
