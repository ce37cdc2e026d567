// The single-instance rule between two processes: a named mutex of the system.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/SingleInstance.h"

namespace zqx {
namespace {

constexpr const char* kChildVariable = "ZQX_MUTEX_CHILD_NAME";

// Started again as a child with kChildVariable set, this program takes that
// name and ends before any test runs: exit code 1 when it existed already.
const bool kRanAsChild = [] {
  const char* name = std::getenv(kChildVariable);
  if (name == nullptr) return false;
  NamedMutex mutex(name);
  std::_Exit(mutex.AlreadyExisted() ? 1 : 0);
}();

// Whether a freshly started process finds the name taken.
bool TakenInAnotherProcess(const std::string& name) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  EXPECT_TRUE(length > 0 && length < MAX_PATH);
  std::string commandLine = "\"" + std::string(self, length) + "\"";
  SetEnvironmentVariableA(kChildVariable, name.c_str());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableA(kChildVariable, nullptr);
  EXPECT_TRUE(started) << GetLastError();
  if (!started) return false;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 2;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_LE(code, 1u);
  return code == 1;
}

TEST(NamedMutex, SecondProcessLearnsItExisted) {
  ASSERT_FALSE(kRanAsChild);
  const std::string name = "ZQXWLDB-test-" + std::to_string(GetCurrentProcessId());
  EXPECT_FALSE(TakenInAnotherProcess(name));
  {
    NamedMutex first(name);
    ASSERT_FALSE(first.AlreadyExisted());
    EXPECT_TRUE(TakenInAnotherProcess(name));
  }
  // Released when its holder goes away.
  EXPECT_FALSE(TakenInAnotherProcess(name));
}

TEST(NamedMutex, FolderNamesAndLongNamesStillExclusive) {
  // Names as zqxlink makes them: a backslash is no namespace separator here.
  const std::string pid = std::to_string(GetCurrentProcessId());
  for (const std::string& name : {"ZQXWLDB:C:\\Program Files\\zqx" + pid + "\\",
                                  "bridge:" + std::string(300, 'd') + pid}) {
    SCOPED_TRACE(name);
    NamedMutex first(name);
    ASSERT_FALSE(first.AlreadyExisted());
    EXPECT_TRUE(TakenInAnotherProcess(name));
    EXPECT_FALSE(TakenInAnotherProcess(name + "x"));
  }
}

}  // namespace
}  // namespace zqx
