// One lookup as the line handler does it: a query on the program's connection,
// which opens the connection when closed and closes it again afterwards.
// SQLite: 1,000,000 indexed rows in a file under /tmp, built once and reused.
// PostgreSQL through ODBC: 100,000 rows on the test server (ZQX_PG_PORT).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "lookup/data/Connection.h"
#include "support/BenchData.h"

namespace {

using namespace zqx::bench;

void RunLookups(benchmark::State& state, const std::string& connectionString, int rows,
                std::chrono::steady_clock::duration keepLimit) {
  zqx::data::Connection connection(keepLimit);
  connection.SetConnectionString(connectionString);
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(0, rows - 1);
  for (auto _ : state) {
    const std::string code = Code(pick(random));
    zqx::data::Query query(connection);
    query.Open("items", "code", code);
    if (query.IsEmpty()) {
      state.SkipWithError("a code was not found");
      break;
    }
    benchmark::DoNotOptimize(query.FieldText("name"));
  }
}

void BM_SqliteLookup(benchmark::State& state) {
  if (!SqliteReady(state)) return;
  RunLookups(state, std::string("Provider=SQLite;Data Source=") + kSqlitePath, kSqliteRows,
             state.range(0) ? std::chrono::seconds(60) : std::chrono::seconds(0));
}

void BM_PostgresLookup(benchmark::State& state) {
  if (!PostgresReady(state)) return;
  RunLookups(state, PostgresConnectionString(), kPostgresRows,
             state.range(0) ? std::chrono::seconds(60) : std::chrono::seconds(0));
}

// Argument: 1 = closed connections keep their data source (the program's
// setting), 0 = every lookup opens the data source anew.
BENCHMARK(BM_SqliteLookup)->ArgName("keep")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_PostgresLookup)->ArgName("keep")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace
