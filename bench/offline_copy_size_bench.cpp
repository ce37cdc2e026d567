// Making the local copy of a large table: 1,000,000 and 3,000,000 rows from
// SQLite and from PostgreSQL through ODBC (the test server, ZQX_PG_PORT).
// Each making runs in a child process of its own, so that its peak memory
// (the child's maximum resident set, peak_MB) is its own; the time is the
// child's whole run, copy_MB the size of the copy it made.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "lookup/OfflineCopy.h"
#include "support/BenchData.h"

namespace {

using namespace zqx::bench;
using namespace std::chrono_literals;

const std::filesystem::path kFolder = std::filesystem::temp_directory_path() / "zqx-bench-copy-size";

// The rows of a table, numbered by i from the source named after FROM.
constexpr const char* kRowsSql = "SELECT 'C' || (1000000 + i) AS code, 'item ' || i AS name, i * 0.25 AS price FROM ";

// A SQLite file with `rows` rows in table items, built once.
std::string SqliteSource(long rows) {
  const std::filesystem::path file = kFolder / ("items-" + std::to_string(rows) + ".db");
  if (!std::filesystem::exists(file)) {
    std::filesystem::create_directories(kFolder);
    const std::string building = file.string() + ".building";
    std::filesystem::remove(building);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(building.c_str(), &db) == SQLITE_OK;
    const std::string sql = "PRAGMA journal_mode=OFF; CREATE TABLE items (code TEXT, name TEXT, price REAL);"
                            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(rows - 1) + ") INSERT INTO items " + kRowsSql + "n;";
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) return {};
    std::filesystem::rename(building, file);
  }
  return "Provider=SQLite;Data Source=" + file.string();
}

// A PostgreSQL table items_<rows> in database zqx_bench, built once.
std::string PostgresSource(long rows) {
  const std::string table = "items_" + std::to_string(rows);
  EnsurePostgresTable();  // makes the database
  if (!Psql("zqx_bench", "CREATE TABLE IF NOT EXISTS " + table + " AS " + kRowsSql + "generate_series(0, " +
                             std::to_string(rows - 1) + ") AS i;")) {
    return {};
  }
  return PostgresConnectionString();
}

// The child's work: one making of the copy; the exit code tells whether it was made.
int MakeCopyHere(const std::string& source, const std::string& table, long rows) {
  const std::filesystem::path folder = kFolder / ("copy-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::mutex mutex;
  std::condition_variable changed;
  std::string line;
  zqx::OfflineCopy copy(
      (folder / zqx::kCopyFileName).string(),
      [&](const std::string& logged) {
        std::lock_guard lock(mutex);
        if (line.empty()) line = logged;
        changed.notify_all();
      },
      nullptr);
  copy.Start({{source, table, "code", {"name", "price"}}, 1h, 24h});
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return !line.empty(); });
  lock.unlock();
  copy.Stop();
  const bool made = line.rfind("Offline Copy Made = " + std::to_string(rows) + " values", 0) == 0;
  if (!made) std::fprintf(stderr, "%s\n", line.c_str());
  return made ? 0 : 1;
}

void MakeLargeCopy(benchmark::State& state, const std::string& source, const std::string& table) {
  const long rows = state.range(0);
  if (source.empty()) return state.SkipWithError("cannot build the source table");
  double peakMb = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) ::_exit(MakeCopyHere(source, table, rows));
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the copy was not made");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peakMb = std::max(peakMb, static_cast<double>(usage.ru_maxrss) / 1024.0);  // ru_maxrss is in KiB
    const auto copy = kFolder / ("copy-" + std::to_string(child)) / zqx::kCopyFileName;
    state.counters["copy_MB"] = static_cast<double>(std::filesystem::file_size(copy)) / (1024.0 * 1024.0);
    std::filesystem::remove_all(copy.parent_path());
  }
  state.counters["peak_MB"] = peakMb;
}

void BM_MakeLargeCopyFromSqlite(benchmark::State& state) {
  MakeLargeCopy(state, SqliteSource(state.range(0)), "items");
}

void BM_MakeLargeCopyFromPostgres(benchmark::State& state) {
  if (!HasPostgres()) return state.SkipWithError("ZQX_PG_PORT is not set: no PostgreSQL test server");
  MakeLargeCopy(state, PostgresSource(state.range(0)), "items_" + std::to_string(state.range(0)));
}

BENCHMARK(BM_MakeLargeCopyFromSqlite)->Arg(1000000)->Arg(3000000)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MakeLargeCopyFromPostgres)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
