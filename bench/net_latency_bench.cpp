// Answer latency through the network ports beside a direct pseudo-terminal,
// in one run: the device writes a scan on a pty, the link's reader (the
// bridge's own port and reader thread) answers it in one write, and the time
// until the device has the whole answer is taken. Through ser2net 4.x on
// 127.0.0.1, raw TCP and Telnet with RFC 2217. Counters p50_us and p99_us.

#include <poll.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "link/ComPort.h"
#include "link/HandOvers.h"
#include "link/LinkState.h"
#include "link/ReadThread.h"
#include "support/Eventually.h"
#include "support/Pty.h"
#include "support/Ser2net.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Path { DirectPty, Ser2netRaw, Ser2netRfc2217 };

void AnswerLatency(benchmark::State& state) {
  const auto path = static_cast<Path>(state.range(0));
  zqx::test::Pty pty;
  std::unique_ptr<zqx::test::Ser2net> server;
  std::string address = pty.PortPath();
  if (path != Path::DirectPty) {
    if (!zqx::test::Ser2net::Installed()) {
      state.SkipWithError("ser2net is not installed");
      return;
    }
    server = std::make_unique<zqx::test::Ser2net>(pty.PortPath(), "115200n81");
    address = (path == Path::Ser2netRaw ? "tcp://127.0.0.1:" + server->RawPort()
                                        : "rfc2217://127.0.0.1:" + server->TelnetPort());
  }
  zqx::LinkState link;
  link.Port = std::make_unique<zqx::ComPort>(115200, 300, address);
  link.Port->SetReadTimeout(0);
  zqx::DirectHandOver handOver([&](const std::string& line) { link.Port->Write("OK " + line + "\r\n"); });
  if (!link.Port->Open()) {
    state.SkipWithError(link.Port->OpenError().c_str());
    return;
  }
  link.Reader = std::make_unique<zqx::ReadThread>(link, handOver);
  link.Reader->Start();
  // ser2net opens the terminal once the connection is in.
  zqx::test::Eventually([&] {
    pollfd entry{pty.MasterFd(), POLLOUT, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) == 0;
  }, 20s);

  std::vector<double> micros;
  const std::string want = "OK 4710001\r\n";
  for (auto _ : state) {
    const auto start = Clock::now();
    pty.Write("4710001\r\n");
    const std::string got = pty.ReadCount(want.size(), 5s);
    const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (got != want) {
      state.SkipWithError(("unexpected answer: " + got).c_str());
      break;
    }
    micros.push_back(elapsed);
    state.SetIterationTime(elapsed / 1e6);
  }
  link.Reader->Stop();
  link.Port->Close();
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

BENCHMARK(AnswerLatency)
    ->ArgName("path(0=pty,1=raw,2=rfc2217)")
    ->Arg(static_cast<int>(Path::DirectPty))
    ->Arg(static_cast<int>(Path::Ser2netRaw))
    ->Arg(static_cast<int>(Path::Ser2netRfc2217))
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
