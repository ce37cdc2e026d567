// The HTTP responder: one thread waits on the listening socket, the wake-up
// and every connection, all of them non-blocking, and moves each connection
// on by what it is ready for; the answer to each request head is made here
// too.

#include "platform/HttpResponder.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/Socket.h"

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

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  net::OwnedSocket socket;
  Clock::time_point deadline;  // closed then, whatever its state
  std::string received;        // the request head so far
  std::string reply;           // the answer, once the head has come
  std::size_t sent = 0;
  bool answered = false;   // reply holds the answer
  bool finished = false;   // the answer is sent and the write side shut
  bool done = false;       // to be closed
};

net::OwnedSocket Listen(const std::string& host, int port) {
  net::ListenError error;
  net::OwnedSocket listening(net::ListenOn(host, std::to_string(port), net::kLongestQueue, error));
  if (listening.valid()) return listening;
  if (error.lookup) throw Error("the address cannot be found: " + error.text);
  throw Error(error.addressTaken ? "is the port taken by another program?" : error.text);
}

// Where the request head ends (after its blank line), if it has come.
std::optional<std::size_t> HeadEnd(const std::string& received) {
  const std::size_t crlf = received.find("\r\n\r\n");
  const std::size_t lf = received.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::nullopt;
  return std::min(crlf == std::string::npos ? std::string::npos : crlf + 4,
                  lf == std::string::npos ? std::string::npos : lf + 2);
}

}  // namespace

struct HttpResponder::Impl {
  Impl(const std::string& host, int port, Pages answerFor, HttpLimits chosenLimits)
      : listening(Listen(host, port)), pages(std::move(answerFor)), limits(chosenLimits) {
    if (!waker.Failure().empty()) throw Error(waker.Failure());
  }

  void Run() {
    std::vector<net::Watched> watched;
    for (;;) {
      const bool listenPaused = Clock::now() < listenPausedUntil;
      watched.assign({{listening.get(), listenPaused ? net::Interest::Nothing : net::Interest::Read}});
      for (const Connection& c : connections) {
        const bool sending = c.answered && !c.finished;
        watched.push_back({c.socket.get(), sending ? net::Interest::Write : net::Interest::Read});
      }
      const net::WaitResult result = net::Wait(watched, WaitTime(), &waker);
      if (result == net::WaitResult::Woken) return;
      if (result == net::WaitResult::Failed) {
        // Out of memory or buffers for the wait itself: let every client go and go on.
        connections.clear();
        continue;
      }
      const Clock::time_point now = Clock::now();
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (watched[i + 1].ready) Serve(connections[i], now);
        if (now >= connections[i].deadline) connections[i].done = true;
      }
      std::erase_if(connections, [](const Connection& c) { return c.done; });
      if (watched[0].ready) Accept(now);
    }
  }

  // Takes every waiting connection; beyond the limit the oldest give way.
  void Accept(Clock::time_point now) {
    for (;;) {
      bool outOfSockets = false;
      net::OwnedSocket accepted(net::Accept(listening.get(), &outOfSockets));
      if (!accepted.valid()) {
        if (outOfSockets) {
          if (!connections.empty()) {
            connections.pop_front();
            continue;
          }
          // No socket to give back: try again a little later rather than
          // spin on a listening socket that stays ready.
          listenPausedUntil = now + std::chrono::milliseconds(100);
        }
        return;
      }
      if (connections.size() >= limits.maxConnections) connections.pop_front();
      Connection added;
      added.socket = std::move(accepted);
      added.deadline = now + limits.requestTime;
      connections.push_back(std::move(added));
    }
  }

  void Serve(Connection& c, Clock::time_point now) {
    if (!c.answered) {
      ReadHead(c, now);
    } else if (!c.finished) {
      SendReply(c);
    } else {
      DrainUntilClosed(c);
    }
  }

  void ReadHead(Connection& c, Clock::time_point now) {
    char buffer[4096];
    bool peerDone = false;
    while (c.received.size() <= limits.maxRequestBytes && !HeadEnd(c.received)) {
      const long count = net::ReceiveSome(c.socket.get(), buffer, sizeof buffer);
      if (count <= 0) {
        peerDone = count != -1;
        break;
      }
      c.received.append(buffer, static_cast<std::size_t>(count));
    }
    const std::optional<std::size_t> end = HeadEnd(c.received);
    if (end && *end <= limits.maxRequestBytes) {
      c.reply = HttpReplyFor(c.received.substr(0, *end), pages);
    } else if (c.received.size() > limits.maxRequestBytes) {
      c.reply = HttpReplyTooLong();
    } else {
      c.done = peerDone;
      return;
    }
    c.received.clear();
    c.answered = true;
    c.deadline = now + limits.requestTime;
    SendReply(c);
  }

  void SendReply(Connection& c) {
    while (c.sent < c.reply.size()) {
      const long count = net::SendSome(c.socket.get(), c.reply.data() + c.sent, c.reply.size() - c.sent);
      if (count < 0) {
        c.done = count == -2;
        return;
      }
      c.sent += static_cast<std::size_t>(count);
    }
    // All said. The connection stays until the client closes it (or the
    // deadline), so that bytes it still sends cannot reset the connection
    // before it has read the answer.
    net::ShutdownSending(c.socket.get());
    c.finished = true;
  }

  void DrainUntilClosed(Connection& c) {
    char buffer[4096];
    long count = 0;
    while ((count = net::ReceiveSome(c.socket.get(), buffer, sizeof buffer)) > 0) {
    }
    c.done = count != -1;
  }

  // Until the nearest deadline; negative (no limit) without connections.
  std::chrono::milliseconds WaitTime() const {
    std::optional<Clock::time_point> next;
    for (const Connection& c : connections) next = std::min(next.value_or(c.deadline), c.deadline);
    if (Clock::now() < listenPausedUntil) next = std::min(next.value_or(listenPausedUntil), listenPausedUntil);
    if (!next) return std::chrono::milliseconds(-1);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return std::clamp(left, std::chrono::milliseconds::zero(), std::chrono::milliseconds(INT_MAX));
  }

  net::OwnedSocket listening;
  net::Waker waker;
  Pages pages;
  HttpLimits limits;
  std::deque<Connection> connections;  // oldest first
  Clock::time_point listenPausedUntil;
  std::thread thread;
};

HttpResponder::HttpResponder(const std::string& host, int port, Pages pages, HttpLimits limits)
    : impl_(std::make_unique<Impl>(host, port, std::move(pages), limits)) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

HttpResponder::~HttpResponder() {
  impl_->waker.Signal();
  impl_->thread.join();
}

}  // namespace zqx
