// The small HTTP server over real loopback sockets: what each request gets,
// and that idle, slow and surplus clients hold up no one else.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/HttpResponder.h"
#include "support/Broker.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;

// A connected client socket. Reads give up after 30 s: a guard against a
// hang, not a timing under test.
class Client {
 public:
  // Does not throw when the connection fails; the result is kept for Connected(), so that a test
  // can assert on it.
  explicit Client(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    timeval guard{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    // Without this the kernel may gather small sends into one segment, and the byte-by-byte test
    // would reach the server in fewer pieces.
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Success means that the kernel finished the handshake. The server may not have accepted the
    // connection yet.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(fd_); }
  // The object owns its descriptor; a copy would close the same number twice.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return connected_; }
  // MSG_NOSIGNAL makes a send to a closed connection return an error, where SIGPIPE would end the
  // whole test program. The result is dropped because the tests judge by what they read back.
  void Send(const std::string& bytes) { (void)!send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything until the server closes (or the guard ends the wait).
  std::string ReadToEnd() {
    std::string all;
    char buffer[4096];
    // recv gives 0 when the server closes and -1 on an error or when the guard runs out. Both end
    // the loop, and what arrived before is kept.
    for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Returns only once the server closes the connection, so each call also relies on the server not
// keeping it open.
std::string Exchange(int port, const std::string& request) {
  Client client(port);
  client.Send(request);
  return client.ReadToEnd();
}

// The body begins after the first blank line, 4 bytes past the start of its CR LF CR LF. A reply
// without one gives an empty string, the same as an empty body.
std::string Body(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// The page function given to every server here. The exception from /boom is what the 500 case
// needs, and its text must show up in that reply.
HttpAnswer Pages(const std::string& path) {
  if (path == "/a") return {200, "text/plain; charset=utf-8", "page a\n"};
  if (path == "/boom") throw std::runtime_error("no status yet");
  return {404, "text/plain; charset=utf-8", "no such page\n"};
}

// Members are initialised in the order they are declared, so port has to stay before responder:
// the responder's constructor reads it.
struct Served {
  explicit Served(HttpLimits limits = {}) : port(test::FreeLocalPort()), responder("127.0.0.1", port, Pages, limits) {}
  int port;
  HttpResponder responder;
};

TEST(HttpResponder, EachRequestGetsItsAnswerAndTheConnectionCloses) {
  Served served;
  // The filler must stay longer than the default limit on a request head. Otherwise this would be
  // a valid request for /a and get 200.
  const std::string longHead = "GET /a HTTP/1.1\r\nX-Filler: " + std::string(9000, 'x') + "\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    const char* statusLine;
    const char* body;
  } cases[] = {
      {"a page", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "page a\n"},
      {"the query cut off", "GET /a?verbose=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "page a\n"},
      {"lines ended by LF alone", "GET /a HTTP/1.0\n\n", "HTTP/1.1 200 OK", "page a\n"},
      {"HEAD without the body", "HEAD /a HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", ""},
      {"no such page", "GET /b HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "no such page\n"},
      {"another method", "POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
       "only GET and HEAD are served\n"},
      {"not HTTP", "hello there\r\n\r\n", "HTTP/1.1 400 Bad Request", "not an HTTP/1 request line\n"},
      {"a path without /", "GET a HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "the path must begin with /\n"},
      {"a head over the limit", longHead, "HTTP/1.1 400 Bad Request", "the request head is too long\n"},
      {"a page that fails", "GET /boom HTTP/1.1\r\n\r\n", "HTTP/1.1 500 Internal Server Error",
       "the page failed: no status yet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reply = Exchange(served.port, c.request);
    // rfind from position 0 finds the text only at the very start. The added CR LF makes the whole
    // status line match, not just its beginning.
    EXPECT_EQ(reply.rfind(std::string(c.statusLine) + "\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
    EXPECT_EQ(Body(reply), c.body);
  }
  // Content-Length counts the body even when HEAD leaves it out.
  EXPECT_NE(Exchange(served.port, "HEAD /a HTTP/1.1\r\n\r\n").find("Content-Length: 7\r\n"), std::string::npos);
}

TEST(HttpResponder, IdleSlowAndSurplusClientsHoldUpNoOne) {
  // Idle clients are not closed for a minute here, so that every one is
  // still waiting while the others are answered.
  Served served({.requestTime = 60s, .maxConnections = 64, .maxRequestBytes = 8192});
  struct Case {
    const char* what;
    std::size_t clients;
    std::string sent;  // what each has sent of its request
    bool stayConnected;
  } cases[] = {
      {"20 idle", 20, "", true},
      {"60 idle", 60, "", true},
      {"20 with half a request", 20, "GET /a HT", true},
      {"100 idle, over the limit of 64", 100, "", false},
  };
  // Each case has its own crowd, whose sockets close at the end of the pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Client>> crowd;
    for (std::size_t i = 0; i < c.clients; ++i) {
      crowd.push_back(std::make_unique<Client>(served.port));
      ASSERT_TRUE(crowd.back()->Connected());
      crowd.back()->Send(c.sent);
    }
    // One more client, arriving while the crowd waits, must get its page. With 60 idle it is the
    // 61st connection and fits under 64; with 100 there is room only because older ones are
    // closed.
    EXPECT_EQ(Body(Exchange(served.port, "GET /a HTTP/1.1\r\n\r\n")), "page a\n");
    if (c.stayConnected) {
      // Those who waited are served as soon as their request is whole.
      for (auto& client : {crowd.front().get(), crowd.back().get()}) {
        // The half request "GET /a HT" is completed by "TP/1.1", so the server must have kept the
        // first part while it answered others.
        client->Send(c.sent.empty() ? "GET /a HTTP/1.1\r\n\r\n" : "TP/1.1\r\n\r\n");
        EXPECT_EQ(Body(client->ReadToEnd()), "page a\n");
      }
    } else {
      // The oldest gave way to the newest.
      EXPECT_EQ(crowd.front()->ReadToEnd(), "");
    }
  }
}

TEST(HttpResponder, ARequestSentByteByByteIsAnswered) {
  Served served;
  Client client(served.port);
  // 31 separate sends: the server has to collect the head over several reads and find the blank
  // line even when it arrives in pieces.
  for (char byte : std::string("GET /a HTTP/1.1\r\nHost: slow\r\n\r\n")) client.Send(std::string(1, byte));
  EXPECT_EQ(Body(client.ReadToEnd()), "page a\n");
}

// Covers both ways of not finishing: no byte at all, and a request line without the closing blank
// line. Each connection ends without any reply, not even an error status.
TEST(HttpResponder, AClientThatDoesNotFinishItsRequestIsClosedAfterTheRequestTime) {
  Served served({.requestTime = 200ms, .maxConnections = 8, .maxRequestBytes = 8192});
  Client silent(served.port);
  Client halfway(served.port);
  halfway.Send("GET /a HTTP/1.1\r\n");
  EXPECT_EQ(silent.ReadToEnd(), "");
  EXPECT_EQ(halfway.ReadToEnd(), "");
}

TEST(HttpResponder, StoppingClosesEveryConnectionAndFreesThePort) {
  const int port = test::FreeLocalPort();
  auto responder = std::make_unique<HttpResponder>("127.0.0.1", port, Pages);
  Client idle(port);
  ASSERT_TRUE(idle.Connected());
  // Answered once, so that the port was really in use.
  ASSERT_EQ(Body(Exchange(port, "GET /a HTTP/1.1\r\n\r\n")), "page a\n");
  responder.reset();
  EXPECT_EQ(idle.ReadToEnd(), "");
  // Listening again at once must work even though the server closed its connections itself, which
  // can leave its side of them in TIME_WAIT on this port. A failure throws from the constructor
  // and fails the test.
  HttpResponder again("127.0.0.1", port, Pages);
  EXPECT_EQ(Body(Exchange(port, "GET /a HTTP/1.1\r\n\r\n")), "page a\n");
}

TEST(HttpResponder, AnAddressItCannotListenOnIsToldWithTheReason) {
  Served served;
  struct Case {
    const char* what;
    std::string host;
    int port;
    const char* reason;
  } cases[] = {
      {"the port taken", "127.0.0.1", served.port, "is the port taken by another program?"},
      {"an address not of this machine", "192.0.2.1", served.port, "Cannot assign requested address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      HttpResponder other(c.host, c.port, Pages);
      ADD_FAILURE() << "listened";
    } catch (const Error& error) {
      // The message must begin with the reason, not merely contain it.
      EXPECT_EQ(std::string(error.what()).rfind(c.reason, 0), 0u) << error.what();
    }
  }
}

}  // namespace
}  // namespace zqx
