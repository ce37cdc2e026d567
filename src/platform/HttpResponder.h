#pragma once
// A small HTTP/1.x server for a few read-only pages. One thread serves every
// connection with poll(), so a client that is idle, slow, or sends a byte
// every few seconds holds no thread and delays no other client: each request
// is answered as soon as its head has arrived. Each connection gets one
// answer and is then closed.
//
// It stays bounded whatever the clients do: a request head longer than
// maxRequestBytes is answered 400, a connection whose head has not arrived
// within requestTime (or whose answer has not been taken within that time
// after) is closed, and beyond maxConnections a new connection closes the
// oldest one.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zqx {

struct HttpAnswer {
  int code = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

struct HttpLimits {
  std::chrono::milliseconds requestTime{5000};
  std::size_t maxConnections = 128;
  std::size_t maxRequestBytes = 8192;
};

class HttpResponder {
 public:
  // The answer to a GET or HEAD of `path` (the query cut off); called on the
  // responder's thread, one request at a time.
  using Pages = std::function<HttpAnswer(const std::string& path)>;

  // Listens on host:port (a name, an IPv4 or an IPv6 address). Throws
  // zqx::Error with the reason when it cannot.
  HttpResponder(const std::string& host, int port, Pages pages, HttpLimits limits = {});
  // Stops listening and closes every connection, answered or not.
  ~HttpResponder();
  HttpResponder(const HttpResponder&) = delete;
  HttpResponder& operator=(const HttpResponder&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The answer's bytes for a request head (everything up to its blank line):
// status line, headers with Connection: close, and the body unless HEAD.
std::string HttpReplyFor(const std::string& head, const HttpResponder::Pages& pages);
// The answer to a request head longer than the limit.
std::string HttpReplyTooLong();

}  // namespace zqx
