#include "platform/HttpResponder.h"

#include <exception>
#include <string_view>

namespace zqx {
namespace {

const char* ReasonPhrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 503: return "Service Unavailable";
    default: return code < 400 ? "OK" : code < 500 ? "Bad Request" : "Internal Server Error";
  }
}

std::string Reply(const HttpAnswer& answer, bool withBody, std::string_view extraHeaders = {}) {
  std::string reply = "HTTP/1.1 " + std::to_string(answer.code) + " " + ReasonPhrase(answer.code) +
                      "\r\nContent-Type: " + answer.contentType +
                      "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  reply += extraHeaders;
  reply += "\r\n";
  if (withBody) reply += answer.body;
  return reply;
}

HttpAnswer Refusal(int code, std::string text) { return {code, "text/plain; charset=utf-8", text + "\n"}; }

}  // namespace

std::string HttpReplyFor(const std::string& head, const HttpResponder::Pages& pages) {
  // The request line: METHOD SP target SP HTTP/major.minor.
  const std::string_view line = std::string_view(head).substr(0, head.find_first_of("\r\n"));
  const std::size_t firstSpace = line.find(' ');
  const std::size_t lastSpace = line.rfind(' ');
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace ||
      line.substr(lastSpace + 1).rfind("HTTP/1.", 0) != 0) {
    return Reply(Refusal(400, "not an HTTP/1 request line"), true);
  }
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  if (method != "GET" && method != "HEAD") {
    return Reply(Refusal(405, "only GET and HEAD are served"), true, "Allow: GET, HEAD\r\n");
  }
  if (target.empty() || target.front() != '/') return Reply(Refusal(400, "the path must begin with /"), true);
  HttpAnswer answer;
  try {
    answer = pages(std::string(target.substr(0, target.find('?'))));
  } catch (const std::exception& error) {
    answer = Refusal(500, std::string("the page failed: ") + error.what());
  }
  return Reply(answer, method == "GET");
}

std::string HttpReplyTooLong() { return Reply(Refusal(400, "the request head is too long"), true); }

}  // namespace zqx
