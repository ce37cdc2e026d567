// The waits of a reader service before it starts its bridge again.

#include <gtest/gtest.h>

#include <chrono>

#include "../../../tools/zqxlink/RestartBackoff.h"

namespace zqxlink {
namespace {

using namespace std::chrono_literals;

TEST(RestartBackoff, DoublesUpToHalfAMinuteAndStartsOverAfterAHealthyMinute) {
  const struct {
    std::chrono::steady_clock::duration linkedFor;
    std::chrono::seconds wait;
  } ends[] = {
      {0s, 1s},  {0s, 2s},  {5s, 4s},  {0s, 8s},  {0s, 16s}, {0s, 30s}, {0s, 30s},
      // Linked for just under a minute: still failing.
      {59s, 30s},
      // A minute linked: healthy; what comes after starts over.
      {60s, 1s}, {0s, 2s},  {10min, 1s},
  };
  RestartBackoff backoff;
  int end = 0;
  for (const auto& row : ends) {
    EXPECT_EQ(backoff.Next(row.linkedFor), row.wait) << "end " << ++end;
  }
}

}  // namespace
}  // namespace zqxlink
