// Time for GET /health while other clients crowd the status endpoint.
// Arguments: idle connections (connected, sending nothing) and slow clients
// (each sends one byte of a request every two seconds and connects again
// when the server closes it). Counters: the slowest answer (max_ms) beside
// the mean; the slowest should stay far below a second however many crowd.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "fleet/StatusEndpoint.h"
#include "platform/Socket.h"
#include "support/HttpGet.h"

namespace {

using Clock = std::chrono::steady_clock;

zqx::net::OwnedSocket ConnectTo(int port) {
  std::string error;
  return zqx::net::OwnedSocket(
      zqx::net::ConnectTo("127.0.0.1", std::to_string(port), std::chrono::seconds(30), nullptr, error));
}

// Clients that trickle a request a byte at a time until stopped.
class SlowClients {
 public:
  SlowClients(int port, std::size_t count) : port_(port), sockets_(count), sent_(count, 0) {
    thread_ = std::thread([this] { Run(); });
  }
  ~SlowClients() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    static constexpr char kRequest[] = "GET /health HTTP/1.1\r\nHost: slow\r\n\r\n";
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      for (std::size_t i = 0; i < sockets_.size(); ++i) {
        const char* next = &kRequest[sent_[i] % (sizeof kRequest - 1)];
        const bool closed = sockets_[i].valid() && zqx::net::SendSome(sockets_[i].get(), next, 1) != 1;
        if (!sockets_[i].valid() || closed) {
          sockets_[i] = ConnectTo(port_);
          sent_[i] = 0;
        } else {
          ++sent_[i];
        }
      }
      wake_.wait_for(lock, std::chrono::seconds(2), [this] { return stop_; });
    }
  }

  int port_;
  std::vector<zqx::net::OwnedSocket> sockets_;
  std::vector<std::size_t> sent_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

void HealthWhileCrowded(benchmark::State& state) {
  zqx::BridgeStatus status;
  status.Update([](zqx::StatusSnapshot& s) { s.portOpen = true; });
  const int port = zqx::test::FreeLocalPort();
  zqx::StatusEndpoint endpoint({"127.0.0.1", port}, status);
  std::vector<zqx::net::OwnedSocket> idle;
  for (int64_t i = 0; i < state.range(0); ++i) idle.push_back(ConnectTo(port));
  SlowClients slow(port, static_cast<std::size_t>(state.range(1)));

  double slowestMs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const zqx::test::HttpResponse response = zqx::test::HttpGet(port, "/health");
    slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (response.code != 200) state.SkipWithError("/health was not answered 200");
  }
  state.counters["max_ms"] = slowestMs;
}

BENCHMARK(HealthWhileCrowded)
    ->ArgsProduct({{0, 20, 60, 200}, {0, 20}})
    ->ArgNames({"idle", "slow"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(6.0)
    ->UseRealTime();

}  // namespace
