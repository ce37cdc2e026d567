#pragma once
// A plain HTTP/1.0 GET to a server on 127.0.0.1, for the tests of the status
// endpoint.

#include <string>

namespace zqx::test {

struct HttpResponse {
  int code = 0;  // 0 when nothing answered
  std::string body;
};

HttpResponse HttpGet(int port, const std::string& path);

}  // namespace zqx::test
