/*
 * Fetches a page over a plain socket, splits the reply into code and body, and finds free local
 * ports for test servers. HttpGet collects bytes until the connection ends or the guard time
 * passes, then leaves the parsing to ParsedHttpReply.
 */
#include "support/HttpGet.h"

#include <chrono>
#include <stdexcept>

#include "platform/Socket.h"

namespace zqx::test {
namespace {

// A guard against a hang, not a timing under test.
constexpr std::chrono::seconds kGuard{30};

}  // namespace

HttpResponse HttpGet(int port, const std::string& path) {
  std::string error;
  const net::OwnedSocket connection(net::ConnectTo("127.0.0.1", std::to_string(port), kGuard, nullptr, error));
  if (!connection.valid()) return {};
  net::SendAll(connection.get(), "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", kGuard);
  std::string reply;
  char buffer[4096];
  for (;;) {
    net::Watched readable{connection.get()};
    if (net::Wait({&readable, 1}, kGuard, nullptr) != net::WaitResult::Ready) break;
    const long count = net::ReceiveSome(connection.get(), buffer, sizeof buffer);
    // These two results end the reading; other negative ones lead to another wait.
    if (count == 0 || count == -2) break;
    if (count > 0) reply.append(buffer, static_cast<std::size_t>(count));
  }
  return ParsedHttpReply(reply);
}

int FreeLocalPort() {
  net::ListenError error;
  // Port 0 lets the system choose a free port, which is then read back from the bound socket.
  const net::OwnedSocket bound(net::ListenOn("127.0.0.1", "0", 1, error));
  const int port = bound.valid() ? net::LocalPort(bound.get()) : 0;
  if (port == 0) throw std::runtime_error("no free port on 127.0.0.1");
  return port;
}

HttpResponse ParsedHttpReply(const std::string& reply) {
  HttpResponse response;
  // "HTTP/1.1 200" has 12 characters, with the code at positions 9 to 11; anything shorter keeps
  // code 0.
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return response;
  response.code = std::stoi(reply.substr(9, 3));
  const std::size_t body = reply.find("\r\n\r\n");
  if (body != std::string::npos) response.body = reply.substr(body + 4);
  return response;
}

}  // namespace zqx::test
