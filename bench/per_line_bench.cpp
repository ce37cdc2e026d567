// The whole work for one received line, as the main thread does it:
// LineHandler::HandleLine looks the value up on the program's connection,
// builds the found reply from two return fields, writes the frame to a serial
// port (a pseudo-terminal whose other end a thread drains, as the device
// would) and, with recording on, records the line (run log and data file,
// each flushed to disk). Argument `record`: recording off (0) or on (1).
//  - SQLite: 1,000,000 indexed rows (/tmp/zqx-bench-lookup-1m.db, shared with
//    lookup_bench and built once).
//  - PostgreSQL through ODBC: 100,000 rows on the test server (ZQX_PG_PORT).
//  - Excel: a 60,000-row worksheet, read once and then cached, and read
//    afresh for every line (a changed file).

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "link/ComPort.h"
#include "link/LinkState.h"
#include "lookup/DataSources.h"
#include "lookup/DatedFiles.h"
#include "lookup/LineHandler.h"
#include "lookup/data/Connection.h"

namespace {

constexpr int kSqliteRows = 1000000;
constexpr int kPostgresRows = 100000;
constexpr int kExcelRows = 60000;
const char* kSqlitePath = "/tmp/zqx-bench-lookup-1m.db";

std::string Code(int i) { return "C" + std::to_string(1000000 + i); }

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Built next to its final name and renamed, so a cut-short run leaves nothing half-built.
bool EnsureSqliteFile() {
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

bool Psql(const std::string& database, const std::string& sql) {
  const std::string command = "psql -X -q -v ON_ERROR_STOP=1 -h " + Env("ZQX_PG_HOST", "127.0.0.1") + " -p " +
                              Env("ZQX_PG_PORT", "") + " -U " + Env("ZQX_PG_USER", "zqx") + " -d " + database +
                              " >/dev/null 2>&1";
  FILE* pipe = ::popen(command.c_str(), "w");
  if (!pipe) return false;
  std::fwrite(sql.data(), 1, sql.size(), pipe);
  return ::pclose(pipe) == 0;
}

bool EnsurePostgresTable() {
  Psql("postgres", "CREATE DATABASE zqx_bench;");  // fails harmlessly when it exists
  return Psql("zqx_bench",
              "CREATE TABLE IF NOT EXISTS items (code text, name text, qty integer, price double precision);"
              "CREATE INDEX IF NOT EXISTS items_code ON items(code);"
              "INSERT INTO items SELECT 'C' || (1000000 + i), 'item ' || i, i % 1000, i * 0.25 "
              "FROM generate_series(0, " + std::to_string(kPostgresRows - 1) + ") AS i "
              "WHERE NOT EXISTS (SELECT 1 FROM items); ANALYZE items;");
}

// The workbook: sheet Goods with columns Code (C1000000...), Name, Price.
std::string EnsureWorkbook() {
  const auto folder = std::filesystem::temp_directory_path() / "zqx-bench";
  const auto file = folder / ("per-line-" + std::to_string(kExcelRows) + ".xls");
  if (std::filesystem::exists(file) && std::filesystem::file_size(file) > 0) return file.string();
  std::filesystem::create_directories(folder);
  const auto script = folder / "make_per_line.py";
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

// A pseudo-terminal whose master end a thread drains, like a device reading its frames.
class DrainedPty {
 public:
  DrainedPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    portPath_ = ::ptsname(master_);
    drain_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd entry{master_, POLLIN, 0};
        if (::poll(&entry, 1, 50) > 0 && ::read(master_, buffer, sizeof buffer) <= 0) ::usleep(1000);
      }
    });
  }
  ~DrainedPty() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (master_ >= 0) ::close(master_);
  }
  const std::string& PortPath() const { return portPath_; }

 private:
  int master_ = -1;
  std::string portPath_;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

class SilentMessages : public zqx::MessageSink {
 public:
  void ShowMessage(const std::string& text) override { last = text; }
  void ShowError(const std::string& text) override { last = text; }
  std::string last;
};

// Runs HandleLine for random codes against a data source. `touch` is called
// (untimed) before each line, to make the file look changed.
void RunLines(benchmark::State& state, int kind, const std::string& connectionOrFile, const std::string& table,
              int rows, const std::function<void()>& touch = nullptr) {
  zqx::Settings settings;
  settings.Kind = kind;
  (kind <= 1 ? settings.ConnectionString : settings.DatabaseFile) = connectionOrFile;
  settings.CompareEnabled = true;
  settings.CompareTable = table;
  settings.CompareField = "code";
  settings.Return1Enabled = settings.Return2Enabled = true;
  settings.Return1Label = "Name: ";
  settings.Return1Column = "name";
  settings.Return2Label = "Price: ";
  settings.Return2Column = "price";
  settings.WriteEnabled = state.range(0) != 0;

  // The data file and run log on the same disk as a program folder would be.
  std::string folder = (std::filesystem::temp_directory_path() / "zqx-per-line-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  DrainedPty pty;
  zqx::LinkState link;
  link.Port = std::make_unique<zqx::TComPort>(115200, 1, pty.PortPath());
  if (pty.PortPath().empty() || !link.Port->Open()) {
    state.SkipWithError("cannot open a pseudo-terminal");
    return;
  }
  zqx::data::Connection ADOC1;
  zqx::ApplyConnectionSettings(settings, ADOC1);
  zqx::DatedFiles files(folder + "/ZQXWDB2012-0323-01.log", folder + "/IN2012-0323-01.txt");
  SilentMessages messages;
  zqx::LineHandler handler(settings, ADOC1, link, files, messages);

  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(0, rows - 1);
  for (auto _ : state) {
    const std::string code = Code(pick(random));
    if (touch) {
      state.PauseTiming();
      touch();
      state.ResumeTiming();
    }
    handler.HandleLine(code);
  }
  if (!messages.last.empty()) state.SkipWithError(messages.last.c_str());
  link.Port->Close();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void BM_PerLineSqlite(benchmark::State& state) {
  if (!EnsureSqliteFile()) {
    state.SkipWithError("cannot build the SQLite file");
    return;
  }
  RunLines(state, 0, std::string("Provider=SQLite;Data Source=") + kSqlitePath, "items", kSqliteRows);
}

void BM_PerLinePostgres(benchmark::State& state) {
  if (Env("ZQX_PG_PORT", "").empty()) {
    state.SkipWithError("ZQX_PG_PORT is not set: no PostgreSQL test server");
    return;
  }
  if (!EnsurePostgresTable()) {
    state.SkipWithError("cannot build the PostgreSQL table");
    return;
  }
  RunLines(state, 1,
           "Driver={PostgreSQL Unicode};Server=" + Env("ZQX_PG_HOST", "127.0.0.1") + ";Port=" +
               Env("ZQX_PG_PORT", "") + ";Database=zqx_bench;Uid=" + Env("ZQX_PG_USER", "zqx"),
           "items", kPostgresRows);
}

void BM_PerLineExcelCached(benchmark::State& state) {
  const std::string book = EnsureWorkbook();
  if (book.empty()) {
    state.SkipWithError("/usr/bin/python3 with python3-xlwt is needed to write the workbook");
    return;
  }
  RunLines(state, 3, book, "Goods$", kExcelRows);
}

void BM_PerLineExcelFirstRead(benchmark::State& state) {
  const std::string book = EnsureWorkbook();
  if (book.empty()) {
    state.SkipWithError("/usr/bin/python3 with python3-xlwt is needed to write the workbook");
    return;
  }
  RunLines(state, 3, book, "Goods$", kExcelRows, [&] {
    std::filesystem::last_write_time(book, std::filesystem::last_write_time(book) + std::chrono::seconds(1));
  });
}

BENCHMARK(BM_PerLineSqlite)->ArgName("record")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PerLinePostgres)->ArgName("record")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PerLineExcelCached)->ArgName("record")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PerLineExcelFirstRead)->ArgName("record")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
