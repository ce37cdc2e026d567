// Throughput of central scan records: records numbered and spooled durably
// (each one committed to disk before the next), and records carried from the
// spool to a PostgreSQL table through unixODBC (ZQX_PG_* names the server,
// as for the tests: scripts/pg-test-server), connection included.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "fleet/CentralRecords.h"
#include "fleet/ScanSpool.h"
#include "support/PgServer.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Measures adding scan records to a local spool one by one, and emptying a filled spool into
// PostgreSQL. Both take numbered records from Scan; the second fills the spool file untimed, then
// lets CentralRecords drain it and watches the shared BridgeStatus for the end.
zqx::ScanRecord Scan(int i) {
  return {"till-1", 0, "2026-12-16T09:30:05.123+08:00", "4710088" + std::to_string(i), "found", "price: 35", 4, ""};
}

void SpoolDurably(benchmark::State& state) {
  zqx::test::TempDir dir;
  zqx::ScanSpool spool(dir.File("spool.db"), 10'000'000);
  int i = 0;
  for (auto _ : state) {
    zqx::ScanRecord record = Scan(++i);
    spool.Add(record, true, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall time is reported, since waiting for the disk uses no CPU time.
BENCHMARK(SpoolDurably)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ForwardToPostgres(benchmark::State& state) {
  const zqx::test::PgAddress address = zqx::test::TestServerAddress();
  if (address.port.empty()) {
    state.SkipWithError("ZQX_PG_PORT is not set: no PostgreSQL server (scripts/pg-test-server)");
    return;
  }
  zqx::test::PgDatabase db(address);
  zqx::test::TempDir dir;
  zqx::CentralSettings settings;
  settings.connect = db.OdbcString();
  settings.station = "till-1";
  const auto rows = static_cast<int>(state.range(0));
  // Runs on across iterations, so codes do not repeat: 3 iterations of 5,000 rows use 1 to 15,000.
  int made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // Scoped so that this spool object is gone before CentralRecords is given the same file.
      zqx::ScanSpool spool(dir.File(zqx::kSpoolFileName));
      for (int i = 0; i < rows; ++i) {
        zqx::ScanRecord record = Scan(++made);
        spool.Add(record, true, 0);
      }
    }
    zqx::BridgeStatus status;
    zqx::CentralRecords::Options options;
    options.spoolPath = dir.File(zqx::kSpoolFileName);
    zqx::CentralRecords records(status, options);
    state.ResumeTiming();
    records.Configure(settings, false);
    // Ends only when one snapshot shows both the connection up and no rows left. There is no time
    // limit, and the 1 ms sleep sets how finely the end is seen.
    for (;;) {
      const zqx::StatusSnapshot now = status.Snapshot();
      if (now.centralUp && now.spoolRows == 0) break;
      std::this_thread::sleep_for(1ms);
    }
    state.PauseTiming();
    records.Stop();
    // Stop stays untimed, but the loop body must end with the timer running.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(ForwardToPostgres)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
