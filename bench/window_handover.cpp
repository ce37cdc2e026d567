// The window's share of a line's way: a line handed over from a reader
// thread until its handler starts on the main thread, posted as the window
// posts it (a queued call into Qt's event loop, which sleeps until then).
// The handler's own work is per_line_bench's. Not a test: run it by hand.
//
//   window_handover [LINES]

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/HandOvers.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const int lines = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (lines <= 0) {
    std::fprintf(stderr, "usage: window_handover [LINES]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  QObject window;
  std::vector<double> samples;
  Clock::time_point posted;
  zqx::QueuedHandOver handOver(
      [&window](zqx::QueuedHandOver::Task task) {
        QMetaObject::invokeMethod(&window, std::move(task), Qt::QueuedConnection);
      },
      [&](const std::string&) {
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
      });
  std::thread reader([&] {
    for (int i = 0; i < lines; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the event loop is asleep when the line comes
      posted = Clock::now();
      handOver.HandOver("S000001", std::chrono::steady_clock::now());
    }
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  reader.join();
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1) + 0.5)]; };
  std::printf("hand-over into Qt's event loop, %zu lines, ms: p50 %.3f  p90 %.3f  p99 %.3f  max %.3f\n",
              samples.size(), at(0.5), at(0.9), at(0.99), samples.back());
  return 0;
}
