// The bridge: the application title, and its local copy from start to
// Disconnect: ConFig.INI with offline=1, a SQLite source, the device on a
// pseudo-terminal, the main thread's task queue run by the test; what
// BridgeStatus says of the copy.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/Bridge.h"
#include "link/HandOvers.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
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

// A program folder with offline=1 over a SQLite source and the device on a
// pseudo-terminal; the main thread's tasks run by the test.
struct CopyBridge {
  CopyBridge() {
    test::SqliteExec(db, "CREATE TABLE goods (code TEXT, name TEXT); INSERT INTO goods VALUES ('A1', 'apple');");
    test::WriteFileBytes(dir.File("ConFig.INI"),
                         "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + pty.PortPath() +
                             "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + db +
                             "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n"
                             "offline=1\r\nofflineMinutes=60\r\n");
    options.programDirectory = dir.Path().string() + "/";
    options.post = queue.Poster();
    options.listPorts = [](const std::string&) { return std::vector<int>{}; };
    options.scanOutcome = [this](const ScanOutcome& outcome) { outcomes.push_back(outcome); };
  }
  std::string RunLog() const { return test::ReadFileBytes(bridge->files().RunLogName()); }

  test::TempDir dir;
  test::Pty pty;
  const std::string db = dir.File("goods.db");
  MainTaskQueue queue;
  test::RecordedMessages messages;
  Bridge::Options options;
  std::vector<ScanOutcome> outcomes;
  std::unique_ptr<Bridge> bridge;
};

TEST(BridgeOfflineCopy, MadeAtConnectAnswersWhileTheSourceIsAwayAndEndsAtDisconnect) {
  CopyBridge p;
  p.bridge = std::make_unique<Bridge>(p.options, p.messages);
  Bridge& bridge = *p.bridge;
  ASSERT_EQ(bridge.Start(), Bridge::StartUp::Ready);
  EXPECT_FALSE(bridge.status().Snapshot().copyOn) << "off until Connect";

  ASSERT_TRUE(bridge.deviceLink().Connect()) << ::testing::PrintToString(p.messages.Texts());
  EXPECT_TRUE(bridge.status().Snapshot().copyOn);
  ASSERT_TRUE(RunUntil(p.queue, [&] { return bridge.status().Snapshot().copyMade.has_value(); }));

  // The open connection keeps reading the file it opened: the table goes instead.
  test::SqliteExec(p.db, "DROP TABLE goods;");
  p.pty.Write("A1\r\n");
  ASSERT_TRUE(RunUntil(p.queue, [&] { return bridge.status().Snapshot().answersFromCopy == 1; }))
      << ::testing::PrintToString(p.messages.Texts()) << p.RunLog();
  const std::vector<DecodedFrame> frames = test::WaitForFrames(p.pty, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "apple\r");
  EXPECT_TRUE(p.messages.Texts().empty()) << ::testing::PrintToString(p.messages.Texts());

  bridge.deviceLink().Disconnect();
  const StatusSnapshot status = bridge.status().Snapshot();
  EXPECT_FALSE(status.copyOn);
  EXPECT_TRUE(status.copyMade.has_value());
  EXPECT_TRUE(std::filesystem::exists(p.dir.File("ZQXCOPY.db")));

  // Linked again to another table: the copy of the first one is not usable
  // for it, also before the copy's worker has reported.
  test::SqliteExec(p.db, "CREATE TABLE prices (code TEXT, name TEXT);");
  bridge.settings().CompareTable = "prices";
  ASSERT_TRUE(bridge.deviceLink().Connect()) << ::testing::PrintToString(p.messages.Texts());
  EXPECT_FALSE(bridge.status().Snapshot().copyUsable);
  bridge.deviceLink().Disconnect();
}

TEST(BridgeOfflineCopy, ConnectGoesAheadFromAUsableCopyWhileTheSourceCannotBeOpened) {
  CopyBridge p;
  {
    // An earlier run made the copy.
    Bridge earlier(p.options, p.messages);
    ASSERT_EQ(earlier.Start(), Bridge::StartUp::Ready);
    ASSERT_TRUE(earlier.deviceLink().Connect());
    ASSERT_TRUE(RunUntil(p.queue, [&] { return earlier.status().Snapshot().copyMade.has_value(); }));
    earlier.deviceLink().Disconnect();
    p.queue.RunPending();  // its workers have ended: nothing posts to it later
  }
  std::filesystem::rename(p.db, p.db + ".away");  // the source cannot be opened
  p.bridge = std::make_unique<Bridge>(p.options, p.messages);
  ASSERT_EQ(p.bridge->Start(), Bridge::StartUp::Ready);
  ASSERT_TRUE(p.bridge->deviceLink().Connect()) << ::testing::PrintToString(p.messages.Texts());
  ASSERT_TRUE(RunUntil(p.queue, [&] { return p.RunLog().find("SOURCE AWAY = ") != std::string::npos; }));
  StatusSnapshot status = p.bridge->status().Snapshot();
  EXPECT_TRUE(status.sourceAway);
  EXPECT_TRUE(status.copyUsable);
  EXPECT_NE(status.sourceAwayReason.find("Cannot open the SQLite database"), std::string::npos)
      << status.sourceAwayReason;

  p.pty.Write("A1\r\n");
  ASSERT_TRUE(RunUntil(p.queue, [&] { return p.outcomes.size() == 1; }));
  EXPECT_TRUE(p.outcomes[0].fromCopy);
  EXPECT_EQ(test::WaitForFrames(p.pty, 1).at(0).TextUtf8, "apple\r");

  std::filesystem::rename(p.db + ".away", p.db);
  ASSERT_TRUE(RunUntil(p.queue, [&] { return p.RunLog().find("SOURCE BACK") != std::string::npos; }));
  EXPECT_FALSE(p.bridge->status().Snapshot().sourceAway);
  p.pty.Write("A1\r\n");
  ASSERT_TRUE(RunUntil(p.queue, [&] { return p.outcomes.size() == 2; }));
  EXPECT_FALSE(p.outcomes[1].fromCopy) << "the source answers again";
  EXPECT_TRUE(p.messages.Texts().empty()) << ::testing::PrintToString(p.messages.Texts());
  const std::string log = p.RunLog();
  EXPECT_LT(log.find("COM PORT OPEN"), log.find("SOURCE AWAY = "));
  EXPECT_LT(log.find("SOURCE AWAY = "), log.find("SOURCE BACK"));
}

TEST(BridgeOfflineCopy, WithoutAUsableCopyConnectIsRefusedAndSaysWhy) {
  CopyBridge p;
  std::filesystem::rename(p.db, p.db + ".away");
  p.bridge = std::make_unique<Bridge>(p.options, p.messages);
  ASSERT_EQ(p.bridge->Start(), Bridge::StartUp::Ready);
  EXPECT_FALSE(p.bridge->deviceLink().Connect());
  ASSERT_EQ(p.messages.Texts().size(), 1u);
  const std::string shown = p.messages.Texts()[0];
  EXPECT_NE(shown.find("Cannot open the SQLite database"), std::string::npos) << shown;
  EXPECT_NE(shown.find("The offline copy cannot answer: no offline copy has been made yet"), std::string::npos) << shown;
}

TEST(BridgeOfflineCopy, AnswerTimesRunFromArrivalWhileLinesWaitForABusyMainThread) {
  CopyBridge p;
  p.bridge = std::make_unique<Bridge>(p.options, p.messages);
  ASSERT_EQ(p.bridge->Start(), Bridge::StartUp::Ready);
  ASSERT_TRUE(p.bridge->deviceLink().Connect());
  p.pty.Write("A1\r\nA1\r\nA1\r\n");
  // The main thread runs nothing meanwhile: every line is read and waits.
  ASSERT_TRUE(test::Eventually([&] { return p.bridge->status().Snapshot().linesWaiting == 3; }));
  std::this_thread::sleep_for(300ms);  // the main thread is busy (a box, a slow lookup)
  ASSERT_TRUE(RunUntil(p.queue, [&] { return p.outcomes.size() == 3; }));
  for (const ScanOutcome& outcome : p.outcomes) {
    EXPECT_GE(outcome.answerMs, 300) << "counted from the read, not from the handling";
  }
  EXPECT_TRUE(test::Eventually([&] { return p.bridge->status().Snapshot().linesWaiting == 0; }));
}

TEST(ApplicationTitle, FileNameCutAtItsFirstFullStopAndLowered) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\ZQX\\ZQXWEB.exe", "Zqxweb"},
      {"/opt/zqx/ZQXWEB", "Zqxweb"},
      {"zqx.web.exe", "zqx"},
      {"/opt/掃描器ABC.exe", "掃描器abc"},  // letters lowered, other characters kept
      {"", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(ApplicationTitle(path), title) << path;
}

}  // namespace
}  // namespace zqx
