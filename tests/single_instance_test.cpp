// The named mutex of the single-instance rule, across processes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/SingleInstance.h"

namespace zqx {
namespace {

// Whether a freshly started process finds the name taken.
bool TakenInAnotherProcess(const std::string& name) {
  pid_t child = fork();
  if (child == 0) {
    NamedMutex mutex(name);
    _exit(mutex.AlreadyExisted() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(NamedMutex, SecondHolderLearnsItExisted) {
  const std::string name = "ZQXWLDB-test-" + std::to_string(getpid());
  EXPECT_FALSE(TakenInAnotherProcess(name));
  {
    NamedMutex first(name);
    ASSERT_FALSE(first.AlreadyExisted());
    EXPECT_TRUE(TakenInAnotherProcess(name));
    NamedMutex second(name);
    EXPECT_TRUE(second.AlreadyExisted());
  }
  // Released when its holder goes away.
  EXPECT_FALSE(TakenInAnotherProcess(name));
}

TEST(NamedMutex, LongNamesStillExclusive) {
  const std::string name = "bridge:" + std::string(300, 'd') + std::to_string(getpid());
  NamedMutex first(name);
  ASSERT_FALSE(first.AlreadyExisted());
  EXPECT_TRUE(TakenInAnotherProcess(name));
  EXPECT_FALSE(TakenInAnotherProcess(name + "x"));
}

}  // namespace
}  // namespace zqx
