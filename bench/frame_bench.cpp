// Building a display frame and taking its bytes, as each reply does.

#include <benchmark/benchmark.h>

#include <string>

#include "link/DisplayFrame.h"
#include "platform/CodePage.h"

namespace {

// The message is built once before the loop, so only DisplayFrameBytes and the freeing of its
// string are timed.
void BuildFrame(benchmark::State& state, const std::string& narrowText) {
  const zqx::DisplayMessage message{std::string(zqx::kMessageCode), zqx::ByteField(2), zqx::ByteField(0),
                                    zqx::ByteField(1), zqx::ByteField(0), narrowText};
  for (auto _ : state) {
    std::string bytes = zqx::DisplayFrameBytes(message);
    // Keeps the compiler from discarding the otherwise unused bytes and, with them, the work being
    // measured.
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_FrameShortText(benchmark::State& state) { BuildFrame(state, zqx::codepage::Utf8ToNarrow("錯誤")); }

void BM_Frame150Units(benchmark::State& state) {
  // The text is assembled before BuildFrame enters its timed loop, so these conversions and
  // appends stay out of the result.
  std::string text;
  for (int i = 0; i < 30; ++i) text += zqx::codepage::Utf8ToNarrow("品名:少~\r");  // 5 code units
  BuildFrame(state, text);
}

BENCHMARK(BM_FrameShortText);
BENCHMARK(BM_Frame150Units);

}  // namespace
