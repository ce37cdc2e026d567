// The bounded queue of scan events: it drops the oldest while the broker is
// away, and takes one back at the front after a failed send.

#include <gtest/gtest.h>

#include "fleet/EventFeed.h"

namespace zqx {
namespace {

TEST(EventQueue, DropsTheOldestWhenFull) {
  EventQueue queue(3);
  for (const char* message : {"1", "2", "3"}) EXPECT_FALSE(queue.Push(message));
  EXPECT_TRUE(queue.Push("4"));
  EXPECT_TRUE(queue.Push("5"));
  EXPECT_EQ(queue.Size(), 3u);
  EXPECT_EQ(queue.Pop(), "3");
  queue.PushFront("3");  // handed back after a failed send: next again
  EXPECT_EQ(queue.Pop(), "3");
  EXPECT_EQ(queue.Pop(), "4");
  EXPECT_EQ(queue.Pop(), "5");
  EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace zqx
