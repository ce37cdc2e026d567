#include "support/TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zqx::test {

TcpRelay::TcpRelay(const std::string& host, const std::string& port)
    : host_(host), serverPort_(std::stoi(port)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("the relay cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

TcpRelay::~TcpRelay() {
  stop_ = true;
  (void)!write(wake_[1], "x", 1);
  thread_.join();
  for (const Pair& pair : pairs_) {
    close(pair.client);
    close(pair.server);
  }
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void TcpRelay::Silence() {
  std::lock_guard lock(mutex_);
  for (Pair& pair : pairs_) pair.silent = true;
  (void)!write(wake_[1], "x", 1);
}

void TcpRelay::SilenceNewConnections(bool silent) {
  std::lock_guard lock(mutex_);
  silenceNew_ = silent;
}

void TcpRelay::Serve() {
  char buffer[16384];
  while (!stop_) {
    std::vector<pollfd> polls = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    std::vector<std::pair<int, int>> routes;  // from, to
    {
      std::lock_guard lock(mutex_);
      for (const Pair& pair : pairs_) {
        if (pair.silent) continue;  // nothing is read: the data stays unanswered
        polls.push_back({pair.client, POLLIN, 0});
        routes.push_back({pair.client, pair.server});
        polls.push_back({pair.server, POLLIN, 0});
        routes.push_back({pair.server, pair.client});
      }
    }
    if (poll(polls.data(), polls.size(), 1000) <= 0) continue;
    if (polls[1].revents & POLLIN) (void)!read(wake_[0], buffer, sizeof buffer);
    if (polls[0].revents & POLLIN) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(serverPort_));
      inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
      if (client >= 0 && server >= 0 &&
          connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::lock_guard lock(mutex_);
        pairs_.push_back({client, server, silenceNew_});
        ++accepted_;
      } else {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
      }
    }
    for (std::size_t i = 2; i < polls.size(); ++i) {
      if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(polls[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (void)!write(routes[i - 2].second, buffer, static_cast<std::size_t>(got));
      } else {
        // One end closed: end the other one too (the pair stays listed, silent).
        shutdown(routes[i - 2].second, SHUT_WR);
        std::lock_guard lock(mutex_);
        for (Pair& pair : pairs_) {
          if (pair.client == polls[i].fd || pair.server == polls[i].fd) pair.silent = true;
        }
      }
    }
  }
}

std::size_t TcpRelay::Accepted() {
  std::lock_guard lock(mutex_);
  return accepted_;
}

}  // namespace zqx::test
