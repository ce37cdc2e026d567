// One lookup as the line handler does it: a query on the program's connection,
// which opens the connection when closed and closes it again afterwards.
// SQLite: 1,000,000 indexed rows in a file under /tmp, built once and reused.
// PostgreSQL through ODBC: 100,000 rows on the test server (ZQX_PG_PORT).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "lookup/data/Connection.h"

namespace {

constexpr int kSqliteRows = 1000000;
constexpr int kPostgresRows = 100000;
const char* kSqlitePath = "/tmp/zqx-bench-lookup-1m.db";

std::string Code(int i) { return "C" + std::to_string(1000000 + i); }

bool SqliteExec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Builds the file next to its final name and renames it, so that a run cut
// short never leaves a half-built file behind.
bool EnsureSqliteFile() {
  if (std::filesystem::exists(kSqlitePath)) return true;
  const std::string building = std::string(kSqlitePath) + ".building";
  std::filesystem::remove(building);
  sqlite3* db = nullptr;
  if (sqlite3_open(building.c_str(), &db) != SQLITE_OK) return false;
  bool ok = SqliteExec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                           "CREATE TABLE items (code TEXT, name TEXT, qty INTEGER, price REAL);");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr) == SQLITE_OK;
  for (int i = 0; ok && i < kSqliteRows; ++i) {
    const std::string code = Code(i);
    const std::string name = "item " + std::to_string(i);
    sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, i % 1000);
    sqlite3_bind_double(insert, 4, i * 0.25);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && SqliteExec(db, "CREATE INDEX items_code ON items(code); COMMIT;");
  sqlite3_close(db);
  if (!ok) return false;
  std::filesystem::rename(building, kSqlitePath);
  return true;
}

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

bool Psql(const std::string& database, const std::string& sql) {
  const std::string command = "psql -X -q -v ON_ERROR_STOP=1 -h " + Env("ZQX_PG_HOST", "127.0.0.1") +
                              " -p " + Env("ZQX_PG_PORT", "") + " -U " + Env("ZQX_PG_USER", "zqx") + " -d " +
                              database + " >/dev/null 2>&1";
  FILE* pipe = ::popen(command.c_str(), "w");
  if (!pipe) return false;
  std::fwrite(sql.data(), 1, sql.size(), pipe);
  return ::pclose(pipe) == 0;
}

// The bench database on the test server, made once per server.
bool EnsurePostgresTable() {
  Psql("postgres", "CREATE DATABASE zqx_bench;");  // fails harmlessly when it exists
  return Psql("zqx_bench",
              "CREATE TABLE IF NOT EXISTS items (code text, name text, qty integer, price double precision);"
              "CREATE INDEX IF NOT EXISTS items_code ON items(code);"
              "INSERT INTO items SELECT 'C' || (1000000 + i), 'item ' || i, i % 1000, i * 0.25 "
              "FROM generate_series(0, " + std::to_string(kPostgresRows - 1) + ") AS i "
              "WHERE NOT EXISTS (SELECT 1 FROM items); ANALYZE items;");
}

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
  if (!EnsureSqliteFile()) {
    state.SkipWithError("cannot build the SQLite file");
    return;
  }
  RunLookups(state, std::string("Provider=SQLite;Data Source=") + kSqlitePath, kSqliteRows,
             state.range(0) ? std::chrono::seconds(60) : std::chrono::seconds(0));
}

void BM_PostgresLookup(benchmark::State& state) {
  if (Env("ZQX_PG_PORT", "").empty()) {
    state.SkipWithError("ZQX_PG_PORT is not set: no PostgreSQL test server");
    return;
  }
  if (!EnsurePostgresTable()) {
    state.SkipWithError("cannot build the PostgreSQL table");
    return;
  }
  RunLookups(state,
             "Driver={PostgreSQL Unicode};Server=" + Env("ZQX_PG_HOST", "127.0.0.1") +
                 ";Port=" + Env("ZQX_PG_PORT", "") + ";Database=zqx_bench;UID=" + Env("ZQX_PG_USER", "zqx"),
             kPostgresRows, state.range(0) ? std::chrono::seconds(60) : std::chrono::seconds(0));
}

// Argument: 1 = closed connections keep their data source (the program's
// setting), 0 = every lookup opens the data source anew.
BENCHMARK(BM_SqliteLookup)->ArgName("keep")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_PostgresLookup)->ArgName("keep")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace
