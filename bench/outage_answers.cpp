// How long the reader waits for its answers while the price server is
// silent, beside a healthy server in the same run: the real zqxlink looks a
// PostgreSQL table (1,000 rows, through unixODBC) up through a TCP relay
// that, once the counter is linked and has answered one scan, takes every
// packet and forwards nothing (connections made later too). Three counters:
// the server healthy; silent with the local copy (offline=1); silent
// without it. Each gets SCANS scans one at a time, 20-100 ms apart, then a
// burst of 10 scans written at once. The time limits are 3 s (Connect
// Timeout=3;General Timeout=3). Not a test: run it by hand, on a quiet
// machine, with the tests' PostgreSQL server (scripts/pg-test-server).
//
//   outage_answers [SCANS]
//
// SCANS defaults to 100.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/PgServer.h"
#include "support/Pty.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kRows = 1000;
constexpr std::size_t kBurst = 10;

std::string Code(int i) { return "P" + std::to_string(i); }

struct Counter {
  const char* what;
  bool silent;
  bool offline;
};

// The answer time of each scan (ms), and of the last scan of the burst.
struct Figures {
  std::vector<double> scans;
  std::size_t missing = 0;
  double burstLast = 0;
};

double At(const std::vector<double>& sorted, double q) {
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * (sorted.size() - 1) + 0.5))];
}

void Print(const Counter& counter, Figures figures) {
  if (figures.scans.empty()) {
    std::printf("%-30s no answers (%zu missing)\n", counter.what, figures.missing);
    return;
  }
  const double first = figures.scans.front();
  std::sort(figures.scans.begin(), figures.scans.end());
  std::printf("%-30s %8.1f %8.1f %8.1f %8.1f %8.1f %10.1f   (%zu missing)\n", counter.what, first,
              At(figures.scans, 0.5), At(figures.scans, 0.9), At(figures.scans, 0.99), figures.scans.back(),
              figures.burstLast, figures.missing);
}

Figures Run(const Counter& counter, const zqx::test::PgAddress& server, const std::string& database, int scans,
            std::mt19937& random) {
  Figures figures;
  zqx::test::TcpRelay relay(server.host, server.port);
  zqx::test::TempDir dir;
  zqx::test::Pty pty;
  zqx::test::WriteFileBytes(
      dir.File("ConFig.INI"),
      "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + pty.PortPath() +
          "\r\n[database]\r\ndbType=1\r\nconnect=Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() +
          ";Database=" + database + ";Uid=" + server.user + ";Connect Timeout=3;General Timeout=3\r\n" +
          "comp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n" +
          (counter.offline ? "offline=1\r\n" : ""));
  zqx::test::ChildProcess bridge({ZQXLINK_PATH, "--dir", dir.Path().string()});
  if (bridge.ErrLineWith("linked", 60s).empty()) {
    std::fprintf(stderr, "%s: zqxlink did not link\n", counter.what);
    return figures;
  }
  // Time for the copy to be made (1,000 rows take a fraction of a second).
  std::this_thread::sleep_for(2s);
  pty.Write(Code(0) + "\r\n");
  zqx::test::WaitForFrames(pty, 1, 10s);
  if (counter.silent) {
    relay.Silence();
    relay.SilenceNewConnections(true);
  }
  std::uniform_int_distribution<int> code(0, kRows - 1);
  std::uniform_int_distribution<int> pause(20, 100);
  for (int i = 0; i < scans; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const auto sent = Clock::now();
    pty.Write(Code(code(random)) + "\r\n");
    if (zqx::test::WaitForFrames(pty, 1, 10s).empty()) {
      ++figures.missing;
    } else {
      figures.scans.push_back(Millis(Clock::now() - sent).count());
    }
  }
  std::string burst;
  for (std::size_t i = 0; i < kBurst; ++i) burst += Code(code(random)) + "\r\n";
  const auto sent = Clock::now();
  pty.Write(burst);
  if (zqx::test::WaitForFrames(pty, kBurst, 60s).size() == kBurst) {
    figures.burstLast = Millis(Clock::now() - sent).count();
  }
  bridge.Signal(SIGTERM);
  bridge.Wait(10s);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int scans = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const zqx::test::PgAddress server = zqx::test::TestServerAddress();
  if (server.port.empty()) {
    std::fprintf(stderr, "ZQX_PG_PORT is not set: start scripts/pg-test-server first\n");
    return 1;
  }
  zqx::test::PgDatabase db(server);
  std::string sql = "CREATE TABLE goods (code text PRIMARY KEY, name text);";
  for (int i = 0; i < kRows; ++i) sql += "INSERT INTO goods VALUES ('" + Code(i) + "', 'item " + std::to_string(i) + "');";
  db.Exec(sql);

  std::mt19937 random(std::random_device{}());
  std::printf("%d scans each, 20-100 ms apart, then a burst of %zu; answer times in ms\n", scans, kBurst);
  std::printf("%-30s %8s %8s %8s %8s %8s %10s\n", "", "first", "p50", "p90", "p99", "max", "burst last");
  const Counter counters[] = {
      {"server healthy", false, false},
      {"server silent, local copy", true, true},
      {"server silent, no copy", true, false},
  };
  for (const Counter& counter : counters) {
    Print(counter, Run(counter, server, db.Name(), scans, random));
    std::fflush(stdout);
  }
  return 0;
}
