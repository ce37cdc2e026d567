#include "support/HttpGet.h"

namespace zqx::test {

HttpResponse ParsedHttpReply(const std::string& reply) {
  HttpResponse response;
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return response;
  response.code = std::stoi(reply.substr(9, 3));
  const std::size_t body = reply.find("\r\n\r\n");
  if (body != std::string::npos) response.body = reply.substr(body + 4);
  return response;
}

}  // namespace zqx::test
