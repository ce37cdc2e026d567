// Cost of recording one line against the size of the data file it goes to.
// Arguments: lines already in the data file, date column off (0) or on (1).
// Every record is flushed to disk, so the flush dominates at every size.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lookup/DatedFiles.h"
#include "support/FixedClock.h"

namespace {

using zqx::test::FixedClock;

void RecordLine(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zqxbench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path dir = pattern;
  const std::string dataPath = (dir / "IN2012-0323-01.txt").string();
  {
    std::ofstream out(dataPath, std::ios::binary);
    for (int64_t i = 0; i < state.range(0); ++i) out << "2012/03/23 14:05:09,ABC" << i << "\r\n";
  }
  zqx::Settings settings;
  settings.WriteEnabled = true;
  settings.DateColumn = state.range(1) != 0;
  zqx::DatedFiles files((dir / "ZQXWDB2012-0323-01.log").string(), dataPath, {}, &FixedClock);
  // The first record of a run reads the file this object has not written yet.
  files.RecordLine("FIRST", settings);

  for (auto _ : state) files.RecordLine("ABC123", settings);

  state.counters["file_lines"] = static_cast<double>(state.range(0));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

BENCHMARK(RecordLine)
    ->ArgsProduct({{10, 10'000, 100'000}, {0, 1}})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
