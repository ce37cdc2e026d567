#pragma once
// The data sources the benchmarks look codes up in, built once and reused:
//  - SQLite: 1,000,000 indexed rows in /tmp/zqx-bench-lookup-1m.db;
//  - PostgreSQL: 100,000 indexed rows in database zqx_bench on the test server
//    (ZQX_PG_HOST, ZQX_PG_PORT, ZQX_PG_USER);
//  - Excel: a 60,000-row worksheet Goods written with python3-xlwt.
// Every source holds the codes Code(0) ... Code(rows - 1) in column `code`,
// with columns `name` and `price` beside it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zqx::bench {

inline constexpr int kSqliteRows = 1000000;
inline constexpr int kPostgresRows = 100000;
inline constexpr int kExcelRows = 60000;
inline constexpr const char* kSqlitePath = "/tmp/zqx-bench-lookup-1m.db";

inline std::string Code(int i) { return "C" + std::to_string(1000000 + i); }

inline std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Built next to its final name and renamed, so a cut-short run leaves nothing half-built.
inline bool EnsureSqliteFile() {
  if (std::filesystem::exists(kSqlitePath)) return true;
  const std::string building = std::string(kSqlitePath) + ".building";
  std::filesystem::remove(building);
  sqlite3* db = nullptr;
  if (sqlite3_open(building.c_str(), &db) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(db,
                         "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                         "CREATE TABLE items (code TEXT, name TEXT, qty INTEGER, price REAL);",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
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
  ok = ok && sqlite3_exec(db, "CREATE INDEX items_code ON items(code); COMMIT;", nullptr, nullptr, nullptr) ==
                 SQLITE_OK;
  sqlite3_close(db);
  if (!ok) return false;
  std::filesystem::rename(building, kSqlitePath);
  return true;
}

inline bool HasPostgres() { return !Env("ZQX_PG_PORT", "").empty(); }

inline bool Psql(const std::string& database, const std::string& sql) {
  const std::string command = "psql -X -q -v ON_ERROR_STOP=1 -h " + Env("ZQX_PG_HOST", "127.0.0.1") + " -p " +
                              Env("ZQX_PG_PORT", "") + " -U " + Env("ZQX_PG_USER", "zqx") + " -d " + database +
                              " >/dev/null 2>&1";
  FILE* pipe = ::popen(command.c_str(), "w");
  if (!pipe) return false;
  std::fwrite(sql.data(), 1, sql.size(), pipe);
  return ::pclose(pipe) == 0;
}

inline bool EnsurePostgresTable() {
  Psql("postgres", "CREATE DATABASE zqx_bench;");  // fails harmlessly when it exists
  return Psql("zqx_bench",
              "CREATE TABLE IF NOT EXISTS items (code text, name text, qty integer, price double precision);"
              "CREATE INDEX IF NOT EXISTS items_code ON items(code);"
              "INSERT INTO items SELECT 'C' || (1000000 + i), 'item ' || i, i % 1000, i * 0.25 "
              "FROM generate_series(0, " + std::to_string(kPostgresRows - 1) + ") AS i "
              "WHERE NOT EXISTS (SELECT 1 FROM items); ANALYZE items;");
}

inline std::string PostgresConnectionString() {
  return "Driver={PostgreSQL Unicode};Server=" + Env("ZQX_PG_HOST", "127.0.0.1") + ";Port=" +
         Env("ZQX_PG_PORT", "") + ";Database=zqx_bench;Uid=" + Env("ZQX_PG_USER", "zqx");
}

// The data sources made ready for a benchmark; false (the benchmark marked
// skipped with the reason) when they cannot be.
inline bool SqliteReady(benchmark::State& state) {
  if (EnsureSqliteFile()) return true;
  state.SkipWithError("cannot build the SQLite file");
  return false;
}

inline bool PostgresReady(benchmark::State& state) {
  if (!HasPostgres()) {
    state.SkipWithError("ZQX_PG_PORT is not set: no PostgreSQL test server");
    return false;
  }
  if (EnsurePostgresTable()) return true;
  state.SkipWithError("cannot build the PostgreSQL table");
  return false;
}

// The workbook's path, or "" when /usr/bin/python3 with python3-xlwt cannot write it.
inline std::string EnsureWorkbook() {
  const auto folder = std::filesystem::temp_directory_path() / "zqx-bench";
  const auto file = folder / ("items-" + std::to_string(kExcelRows) + ".xls");
  if (std::filesystem::exists(file) && std::filesystem::file_size(file) > 0) return file.string();
  std::filesystem::create_directories(folder);
  const auto script = folder / "make_items.py";
  std::ofstream(script) << "import sys, xlwt\n"
                           "wb = xlwt.Workbook(encoding='utf-8')\n"
                           "ws = wb.add_sheet('Goods')\n"
                           "for c, h in enumerate(['code', 'name', 'price']):\n"
                           "  ws.write(0, c, h)\n"
                           "for r in range(int(sys.argv[2])):\n"
                           "  ws.write(r + 1, 0, 'C%d' % (1000000 + r))\n"
                           "  ws.write(r + 1, 1, 'item %d' % r)\n"
                           "  ws.write(r + 1, 2, r * 0.25)\n"
                           "wb.save(sys.argv[1] + '.part')\n";
  const std::string command =
      "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' " + std::to_string(kExcelRows);
  if (std::system(command.c_str()) != 0) return {};
  std::filesystem::rename(file.string() + ".part", file);
  return file.string();
}

}  // namespace zqx::bench
