// Lookups in a worksheet of 60,000 rows: with the workbook already read
// (what every received line costs while the file is unchanged) and with a
// fresh read of the file (the first lookup, or the first after a change).
// The workbook is written once with python3-xlwt into the temporary folder
// (the one per_line_bench reads too).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "lookup/data/FileBackends.h"
#include "support/BenchData.h"

namespace {

using namespace zqx::bench;

const std::string& Workbook() {
  static const std::string path = EnsureWorkbook();
  if (path.empty()) throw std::runtime_error("/usr/bin/python3 with python3-xlwt is needed to write the workbook");
  return path;
}

// Opening a backend per lookup, as the connection does with keep-connection
// off; the backends share what they read, as those of one connection do.
bool LookUp(const std::string& code) {
  static zqx::data::FileReads reads;
  auto backend = zqx::data::OpenExcelBackend(Workbook(), reads);
  return backend->FindFirst("Goods$", "code", code).has_value();
}

void BM_ExcelLookupCached(benchmark::State& state) {
  if (!LookUp(Code(0))) state.SkipWithError("row not found");
  int row = 0;
  for (auto _ : state) {
    row = (row + 1) % kExcelRows;
    benchmark::DoNotOptimize(LookUp(Code(row)));
  }
}
BENCHMARK(BM_ExcelLookupCached);

void BM_ExcelLookupFirstRead(benchmark::State& state) {
  const auto& path = Workbook();
  for (auto _ : state) {
    state.PauseTiming();
    // A new modification time makes the next open read the file again.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
    state.ResumeTiming();
    if (!LookUp(Code(kExcelRows - 1))) state.SkipWithError("row not found");
  }
}
BENCHMARK(BM_ExcelLookupFirstRead)->Unit(benchmark::kMillisecond);

}  // namespace
