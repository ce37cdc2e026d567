#pragma once
// A plain HTTP/1.0 GET to a server on 127.0.0.1, for the tests of the status
// endpoint, on the program's own sockets (platform/Socket.h).

#include <string>

namespace zqx::test {

struct HttpResponse {
  int code = 0;  // 0 when nothing answered
  std::string body;
};

HttpResponse HttpGet(int port, const std::string& path);

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreeLocalPort();

// The code and body of a whole reply; code 0 when it is not HTTP/1.
HttpResponse ParsedHttpReply(const std::string& reply);

}  // namespace zqx::test
