// Lookups in a worksheet of 60,000 rows: with the workbook already read
// (what every received line costs while the file is unchanged) and with a
// fresh read of the file (the first lookup, or the first after a change).
// The workbook is written once with python3-xlwt into the temporary folder.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "lookup/data/FileBackends.h"

namespace {

constexpr int kRows = 60000;

const std::string& Workbook() {
  static const std::string path = [] {
    const auto folder = std::filesystem::temp_directory_path() / "zqx-bench";
    const auto file = folder / ("goods-" + std::to_string(kRows) + ".xls");
    if (std::filesystem::exists(file) && std::filesystem::file_size(file) > 0) return file.string();
    std::filesystem::create_directories(folder);
    const auto script = folder / "make_goods.py";
    std::ofstream(script) << "import sys, xlwt\n"
                             "wb = xlwt.Workbook(encoding='utf-8')\n"
                             "ws = wb.add_sheet('Goods')\n"
                             "for c, h in enumerate(['Code', 'Name', 'Price', 'Stock']):\n"
                             "  ws.write(0, c, h)\n"
                             "for r in range(1, int(sys.argv[2]) + 1):\n"
                             "  ws.write(r, 0, 'C%06d' % r)\n"
                             "  ws.write(r, 1, 'Item %d' % r)\n"
                             "  ws.write(r, 2, r * 0.25)\n"
                             "  ws.write(r, 3, r % 1000)\n"
                             "wb.save(sys.argv[1] + '.part')\n";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' " +
                                std::to_string(kRows);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("python3-xlwt is needed to write " + file.string());
    std::filesystem::rename(file.string() + ".part", file);
    return file.string();
  }();
  return path;
}

// Opening a backend per lookup, as the connection does with keep-connection off.
bool LookUp(const std::string& code) {
  auto backend = zqx::data::OpenExcelBackend(Workbook());
  return backend->FindFirst("Goods$", "Code", code).has_value();
}

void BM_ExcelLookupCached(benchmark::State& state) {
  if (!LookUp("C000001")) state.SkipWithError("row not found");
  int row = 0;
  for (auto _ : state) {
    row = row % kRows + 1;
    char code[16];
    std::snprintf(code, sizeof code, "C%06d", row);
    benchmark::DoNotOptimize(LookUp(code));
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
    if (!LookUp("C059999")) state.SkipWithError("row not found");
  }
}
BENCHMARK(BM_ExcelLookupFirstRead)->Unit(benchmark::kMillisecond);

}  // namespace
