// Threads that nobody joins: each runs its work, also when many start and end
// in quick succession (the data sources start one per open, and a failed
// open ends it at once).

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/DetachedThread.h"

namespace zqx {
namespace {

TEST(DetachedThread, EveryThreadRunsItsWorkWhileOthersEnd) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
  };
  // Shared: a thread may still be ending after the test has seen its count.
  auto done = std::make_shared<Done>();
  constexpr int kThreads = 2000;
  for (int i = 0; i < kThreads; ++i) {
    StartDetachedThread([done] {
      std::lock_guard lock(done->mutex);
      ++done->count;
      done->changed.notify_all();
    });
    // Every other one is awaited before the next starts, so that starts meet
    // ends of the one before.
    if (i % 2 == 1) {
      std::unique_lock lock(done->mutex);
      done->changed.wait(lock, [&] { return done->count == i + 1; });
    }
  }
  std::unique_lock lock(done->mutex);
  done->changed.wait(lock, [&] { return done->count == kThreads; });
  EXPECT_EQ(done->count, kThreads);
}

}  // namespace
}  // namespace zqx
