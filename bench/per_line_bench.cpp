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

#include <atomic>
#include <chrono>
#include <filesystem>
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
#include "support/BenchData.h"

namespace {

using namespace zqx::bench;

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
  settings.returns[0].enabled = settings.returns[1].enabled = true;
  settings.returns[0].label = "Name: ";
  settings.returns[0].column = "name";
  settings.returns[1].label = "Price: ";
  settings.returns[1].column = "price";
  settings.WriteEnabled = state.range(0) != 0;

  // The data file and run log on the same disk as a program folder would be.
  std::string folder = (std::filesystem::temp_directory_path() / "zqx-per-line-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  DrainedPty pty;
  zqx::LinkState link;
  link.Port = std::make_unique<zqx::ComPort>(115200, 1, pty.PortPath());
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
  if (!SqliteReady(state)) return;
  RunLines(state, 0, std::string("Provider=SQLite;Data Source=") + kSqlitePath, "items", kSqliteRows);
}

void BM_PerLinePostgres(benchmark::State& state) {
  if (!PostgresReady(state)) return;
  RunLines(state, 1, PostgresConnectionString(), "items", kPostgresRows);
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
