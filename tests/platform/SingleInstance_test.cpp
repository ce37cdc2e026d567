// The named mutex of the single-instance rule, across processes and users.

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/SingleInstance.h"
#include "support/TempDir.h"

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

// Another local user (nobody) trying to take a name first, holding whatever
// it got until this object goes away.
class OtherUsersHolder {
 public:
  explicit OtherUsersHolder(const std::string& name) {
    int report[2];
    int release[2];
    if (pipe(report) != 0 || pipe(release) != 0) std::abort();
    child_ = fork();
    if (child_ == 0) {
      close(report[0]);
      close(release[1]);
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0) {
        _exit(1);
      }
      NamedMutex mutex(name);
      const char held = mutex.AlreadyExisted() ? 'x' : 'h';
      if (write(report[1], &held, 1) != 1) _exit(1);
      char byte;
      while (read(release[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(report[1]);
    close(release[0]);
    release_ = release[1];
    char byte = 0;
    started_ = read(report[0], &byte, 1) == 1;
    close(report[0]);
  }
  ~OtherUsersHolder() {
    close(release_);
    waitpid(child_, nullptr, 0);
  }
  bool Started() const { return started_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool started_ = false;
};

// Sets an environment variable (or unsets it) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(NamedMutex, SecondHolderLearnsItExisted) {
  test::TempDir runtime;
  std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  const std::string tag = "ZQXWLDB-test-" + std::to_string(getpid());
  for (const std::string& name : {tag, SessionLockName(tag)}) {
    SCOPED_TRACE(name);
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
}

TEST(NamedMutex, LongNamesStillExclusive) {
  const std::string name = "bridge:" + std::string(300, 'd') + std::to_string(getpid());
  NamedMutex first(name);
  ASSERT_FALSE(first.AlreadyExisted());
  EXPECT_TRUE(TakenInAnotherProcess(name));
  EXPECT_FALSE(TakenInAnotherProcess(name + "x"));
}

// Another local user who takes this user's session lock first, or squats
// the folder it lives in, does not keep this user's program from starting.
TEST(NamedMutex, AnotherUserCannotTakeTheSessionLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a holder as another user";
  test::TempDir runtime;  // this user's private runtime folder
  std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
  test::TempDir shared;  // a temporary folder everyone may write, as /tmp
  std::filesystem::permissions(shared.Path(), std::filesystem::perms::all);
  const std::string tag = "ZQXWLDB-test-" + std::to_string(getpid());

  struct Case {
    const char* what;
    const char* runtimeDir;
  } cases[] = {
      {"in the runtime folder", runtime.Path().c_str()},
      {"without a runtime folder, in the temporary folder", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtimeDir);
    ScopedEnv tmp("TMPDIR", shared.Path().c_str());
    const std::string name = SessionLockName(tag);
    OtherUsersHolder other(name);
    ASSERT_TRUE(other.Started());
    NamedMutex mine(name);
    EXPECT_FALSE(mine.AlreadyExisted());
  }

  // The folder in the temporary folder was this user's: the lock still
  // keeps out a second copy of this user's.
  ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmp("TMPDIR", runtime.Path().c_str());
  const std::string name = SessionLockName(tag);
  NamedMutex mine(name);
  ASSERT_FALSE(mine.AlreadyExisted());
  EXPECT_TRUE(TakenInAnotherProcess(name));
  struct stat folder {};
  ASSERT_EQ(stat(std::filesystem::path(name).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace zqx
