// Cost of the start-up sequence against the number of [Ports] entries in
// ConFig.INI. Argument: the entries, each mapping a COM<n> to a device that
// exists, so every one is listed in the port box. The start reads the file a
// fixed number of times, so the cost grows with the file's size alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/Bridge.h"
#include "platform/MessageBox.h"

namespace {

class SilentMessages : public zqx::MessageSink {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
};

void StartWithPortEntries(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zqxbench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path dir = pattern;
  {
    std::ofstream out(dir / "ConFig.INI", std::ios::binary);
    out << "[COM]\r\nCOM=COM7\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=x.db\r\n";
    out << "[Ports]\r\n";
    for (int64_t i = 1; i <= state.range(0); ++i) out << "COM" << i << "=/dev/null\r\n";
  }
  SilentMessages messages;
  for (auto _ : state) {
    zqx::Bridge bridge({.programDirectory = dir.string() + "/",
                          .instanceLocks = {},
                          .post = [](zqx::QueuedHandOver::Task) {},
                          .listPorts = {},
                          .portNotice = {},
                          .scanOutcome = {}},
                         messages);
    if (bridge.Start() != zqx::Bridge::StartUp::Ready) state.SkipWithError("the start ended early");
    benchmark::DoNotOptimize(bridge.Ports().size());
  }
  state.counters["port_entries"] = static_cast<double>(state.range(0));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

BENCHMARK(StartWithPortEntries)->Arg(10)->Arg(1'000)->Arg(8'000)->Unit(benchmark::kMillisecond);

}  // namespace
