// The program's local copy from start to Disconnect: ConFig.INI with
// offline=1, a SQLite source, the device on a pseudo-terminal, the main
// thread's task queue run by the test; what BridgeStatus says of the copy.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/Program.h"
#include "link/HandOvers.h"
#include "support/DeviceEnd.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;

// Runs the main thread's tasks until done() or a generous limit.
bool RunUntil(MainTaskQueue& queue, const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  while (!done() && std::chrono::steady_clock::now() < giveUp) queue.RunOne(50ms);
  return done();
}

TEST(ProgramOfflineCopy, MadeAtConnectAnswersWhileTheSourceIsAwayAndEndsAtDisconnect) {
  test::TempDir dir;
  test::Pty pty;
  const std::string db = dir.File("goods.db");
  test::SqliteExec(db, "CREATE TABLE goods (code TEXT, name TEXT); INSERT INTO goods VALUES ('A1', 'apple');");
  test::WriteFileBytes(dir.File("ConFig.INI"),
                       "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + pty.PortPath() +
                           "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + db +
                           "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n"
                           "offline=1\r\nofflineMinutes=60\r\n");
  MainTaskQueue queue;
  test::RecordedMessages messages;
  Program::Options options;
  options.programDirectory = dir.Path().string() + "/";
  options.post = queue.Poster();
  options.listPorts = [](const std::string&) { return std::vector<int>{}; };
  Program program(options, messages);
  ASSERT_EQ(program.Start(), Program::StartUp::Ready);
  EXPECT_FALSE(program.status().Snapshot().copyOn) << "off until Connect";

  ASSERT_TRUE(program.deviceLink().Connect()) << ::testing::PrintToString(messages.Texts());
  EXPECT_TRUE(program.status().Snapshot().copyOn);
  ASSERT_TRUE(RunUntil(queue, [&] { return program.status().Snapshot().copyMade.has_value(); }));

  // The open connection keeps reading the file it opened: the table goes instead.
  test::SqliteExec(db, "DROP TABLE goods;");
  pty.Write("A1\r\n");
  ASSERT_TRUE(RunUntil(queue, [&] { return program.status().Snapshot().answersFromCopy == 1; }))
      << ::testing::PrintToString(messages.Texts()) << test::ReadFileBytes(program.files().RunLogName());
  const std::vector<DecodedFrame> frames = test::WaitForFrames(pty, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "apple\r");
  EXPECT_TRUE(messages.Texts().empty()) << ::testing::PrintToString(messages.Texts());

  program.deviceLink().Disconnect();
  const StatusSnapshot status = program.status().Snapshot();
  EXPECT_FALSE(status.copyOn);
  EXPECT_TRUE(status.copyMade.has_value());
  EXPECT_TRUE(std::filesystem::exists(dir.File("ZQXCOPY.db")));
}

}  // namespace
}  // namespace zqx
