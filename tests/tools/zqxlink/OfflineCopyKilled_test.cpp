// A making of the local copy killed midway (kill -9 of a real zqxlink while
// it writes the copy of a large SQLite table): the next start removes the
// unfinished file it left.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/StampedLines.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;

// The names in folder that start with prefix and end with suffix.
std::vector<std::string> NamesLike(const std::filesystem::path& folder, const std::string& prefix,
                                   const std::string& suffix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() >= prefix.size() + suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
  }
  return names;
}

// The bridge's run logs (each start may begin a new one), without timestamps.
std::vector<std::string> RunLog(const test::TempDir& program) {
  std::vector<std::string> logs = NamesLike(program.Path(), "ZQXWDB", ".log");
  std::sort(logs.begin(), logs.end());
  std::vector<std::string> lines;
  for (const std::string& log : logs) {
    for (std::string& line : test::StampedLines(test::ReadFileBytes(program.File(log)), ", ")) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

bool Logged(const test::TempDir& program, const std::string& start) {
  for (const std::string& line : RunLog(program)) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

::testing::AssertionResult Linked(test::ChildProcess& bridge) {
  if (!bridge.ErrLineWith("zqxlink: linked on COM7", 30s).empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "not linked; standard error:";
  for (const std::string& seen : bridge.SeenErr()) failure << "\n  " << seen;
  return failure;
}

TEST(OfflineCopyKilled, TheNextStartRemovesTheUnfinishedCopy) {
  test::Pty pty;
  test::TempDir data;
  test::TempDir program;
  const std::string db = data.File("goods.db");
  // Large enough that writing its copy takes a while.
  test::SqliteExec(db,
                   "CREATE TABLE goods (code TEXT, name TEXT);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                   "INSERT INTO goods SELECT 'C' || (1000000 + i), 'item ' || i FROM n;");
  test::WriteFileBytes(program.File("ConFig.INI"),
                       "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + pty.PortPath() +
                           "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + db +
                           "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n"
                           "offline=1\r\nofflineMinutes=60\r\n");
  const std::vector<std::string> args = {ZQXLINK_PATH, "--dir", program.Path().string()};
  {
    test::ChildProcess bridge(args);
    ASSERT_TRUE(Linked(bridge));
    ASSERT_TRUE(test::Eventually([&] {
      return !NamesLike(program.Path(), "ZQXCOPY.db.", ".tmp").empty() ||
             std::filesystem::exists(program.File("ZQXCOPY.db"));
    }));
    bridge.Signal(SIGKILL);
    bridge.Wait();
  }
  ASSERT_FALSE(std::filesystem::exists(program.File("ZQXCOPY.db"))) << "the making ended before the kill";
  const std::vector<std::string> leftovers = NamesLike(program.Path(), "ZQXCOPY.db.", ".tmp");
  ASSERT_EQ(leftovers.size(), 1u);

  // A file of the user's that only looks alike stays (the full table of such
  // names is in copy_file_test).
  test::WriteFileBytes(program.File("ZQXCOPY.db.0123abcd.tmp.keep"), "keep");
  test::ChildProcess bridge(args);
  ASSERT_TRUE(Linked(bridge));
  ASSERT_TRUE(test::Eventually([&] { return Logged(program, "Offline Copy Made = 200000 values of goods.code"); }))
      << ::testing::PrintToString(RunLog(program));
  EXPECT_TRUE(Logged(program, "Offline Copy Leftovers Removed = 1 unfinished copies beside "))
      << ::testing::PrintToString(RunLog(program));
  EXPECT_EQ(NamesLike(program.Path(), "ZQXCOPY.db.", ".tmp"), std::vector<std::string>{})
      << "the unfinished copy is gone, and the new one is in place";
  EXPECT_TRUE(std::filesystem::exists(program.File("ZQXCOPY.db.0123abcd.tmp.keep")));
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
}

}  // namespace
}  // namespace zqx
