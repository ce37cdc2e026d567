// zqxlink when a lookup fails, run as a real process: the test as the device
// on a pseudo-terminal; a SQLite source changed under the link, a PostgreSQL
// server that stops, or one behind a relay whose connections go silent.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <thread>

#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"
#include "ZqxlinkProcess.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Pty;
using test::TempDir;
using Child = test::ChildProcess;

// The frames of failed lookups: the device shows them as errors, like not-found.
void ExpectLookupFailedFrames(const std::vector<DecodedFrame>& frames, std::size_t count) {
  // A failed ASSERT leaves only this helper, not the calling test; here it keeps the loop from
  // checking a wrong set of frames.
  ASSERT_EQ(frames.size(), count);
  for (const DecodedFrame& frame : frames) {
    EXPECT_EQ(frame.TextUtf8, "查詢失敗");
    EXPECT_EQ(frame.StatusA, 0x04);
    EXPECT_EQ(frame.StatusB, 0x03);
  }
}

// The source changes under a running link (Connect refuses settings that
// do not fit it): every line that fails is answered, logged and reported.
TEST(Zqxlink, AFailedLookupIsAnsweredLoggedAndReportedPerLine) {
  // Both cases use this one pseudo-terminal in turn, so the first bridge has to exit before the
  // second starts.
  Pty pty;
  TempDir data;
  struct Case {
    const char* what;
    std::string options;
    std::string change;
    std::string message;
    std::vector<std::string> log;  // after "COM PORT OPEN"
  };
  const std::string noTable = "Lookup Failed = A1 (no such table: goods)";
  const std::string noField = "Lookup Failed = A1 (Field 'name' not found in table 'goods')";
  // The two cases differ in what the failure says about the source. A missing table marks it away,
  // so the second A1 is logged with "source away: ". A missing column means the source did answer,
  // so both lines log the same text and no "SOURCE AWAY" appears.
  for (const Case& c :
       {Case{"no such table: the source is away after the first line", "cmptable=goods\r\ncmpfield=code\r\n",
             "ALTER TABLE goods RENAME TO gone;", "no such table: goods",
             {noTable, "SOURCE AWAY = no such table: goods", "Lookup Failed = A1 (source away: no such table: goods)"}},
        Case{"no such return column: the source answered",
             "cmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n",
             "ALTER TABLE goods DROP COLUMN name;", "Field 'name' not found in table 'goods'", {noField, noField}}}) {
    SCOPED_TRACE(c.what);
    // The case's description names the database file, so the second case starts from a fresh table
    // and not from the one the first case renamed.
    const std::string database = data.File(std::string(c.what) + ".db");
    test::SqliteExec(database, kGoods);
    ProgramDir program(pty.PortPath(), "dbType=0\r\n" + SqliteConnect(database) + "comp=1\r\ninput=1\r\n" + c.options);
    Child bridge = StartBridge(program);
    ASSERT_TRUE(Linked(bridge));
    // The change must come after the link is up, since settings that do not fit the source would
    // stop it from linking at all.
    test::SqliteExec(database, c.change);
    pty.Write("A1\r\n");
    // Waiting here before the second write keeps the two failures apart, so each line has to bring
    // a message of its own.
    EXPECT_NE(bridge.ErrLineWith("message: " + c.message), "");
    pty.Write("A1\r\n");
    EXPECT_NE(bridge.ErrLineWith("message: " + c.message), "") << "the next line is handled too";
    ExpectLookupFailedFrames(test::WaitForFrames(pty, 2), 2);
    // SIGINT has to end the bridge as cleanly as SIGTERM does in the other tests, with exit code
    // 0.
    bridge.Signal(SIGINT);
    EXPECT_EQ(bridge.Wait(), 0);
    std::vector<std::string> log = {"COM PORT OPEN"};
    log.insert(log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(program.RunLogMessages(), log) << "logged, not recorded";
    // input=1 asks for records, yet an empty name comes back for the data file: failed lookups
    // leave nothing to record.
    EXPECT_EQ(program.Dated("", ".txt"), "");
  }
}

// Unlike the renamed table above, this table has already answered a scan over the same link, so
// the failure strikes a lookup that worked a moment before.
TEST(Zqxlink, ATableDroppedWhileLinkedIsAnsweredAsAFailedLookup) {
  Pty pty;
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  ProgramDir program(pty.PortPath(), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")) +
                                         "comp=1\r\ncmptable=goods\r\ncmpfield=code\r\ninput=1\r\n");
  Child bridge = StartBridge(program);
  ASSERT_TRUE(Linked(bridge));
  pty.Write("A1\r\n");
  ASSERT_EQ(test::WaitForFrames(pty, 1).size(), 1u);

  test::SqliteExec(data.File("goods.db"), "DROP TABLE goods;");
  pty.Write("A1\r\n");
  ExpectLookupFailedFrames(test::WaitForFrames(pty, 1), 1);
  EXPECT_NE(bridge.ErrLineWith("message: no such table: goods"), "");
  // The frame and the message may arrive before this log line is written. Stopping the bridge
  // without waiting for it could leave the exact comparison below one entry short.
  ASSERT_TRUE(program.LogGets("SOURCE AWAY = "));
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  EXPECT_EQ(program.RunLogMessages(),
            (std::vector<std::string>{"COM PORT OPEN", "Write Data = A1", "Lookup Failed = A1 (no such table: goods)",
                                      "SOURCE AWAY = no such table: goods"}));
}

// The path runs from an answered scan through a halted server to an answer after its return, all
// within one bridge process.
TEST(Zqxlink, ARestartedPostgresServerIsReportedPerLineAndAnsweredOnceBack) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  // The test halts its server, so it starts a private one instead of disturbing the shared server
  // that other tests use.
  test::PrivatePgServer server(std::string(ZQX_SOURCE_DIR) + "/scripts/pg-test-server");
  test::PgDatabase db(server.Address());
  db.Exec("CREATE TABLE goods (code text, name text); INSERT INTO goods VALUES ('P1', 'pear');");
  const test::PgAddress& address = server.Address();
  const std::string odbc = "Driver={PostgreSQL Unicode};Server=" + address.host + ";Port=" + address.port +
                           ";Database=" + db.Name() + ";Uid=" + address.user;
  Pty pty;
  ProgramDir program(pty.PortPath(), "dbType=1\r\nconnect=" + odbc +
                                         "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                         "compret1=1\r\ncmpretfield1=name\r\ninput=1\r\n");
  Child bridge = StartBridge(program);
  ASSERT_TRUE(Linked(bridge));
  pty.Write("P1\r\n");
  ASSERT_EQ(test::WaitForFrames(pty, 1).size(), 1u);

  server.Halt();
  // Each pass waits for its own message before the next write. The first line fails on the lookup
  // itself, the second while the source is already marked away, and both must still name the
  // refused connection.
  for (int i = 0; i < 2; ++i) {
    pty.Write("P1\r\n");
    const std::string message = bridge.ErrLineWith("message: ");
    EXPECT_NE(message.find("Connection refused"), std::string::npos) << message;
  }
  ExpectLookupFailedFrames(test::WaitForFrames(pty, 2), 2);

  server.Resume();
  // A line sent before this entry could still be answered as failed, so the test waits for it
  // before scanning again.
  ASSERT_TRUE(program.LogGets("SOURCE BACK")) << "the watch reaches the server again";
  pty.Write("P1\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(pty, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "pear\r");
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  // Only the beginnings are compared, because the rest of the failure entries is the driver's own
  // wording. P1 is recorded before the halt and after the return, not in between.
  ExpectLogStarts(program.RunLogMessages(),
                  {"COM PORT OPEN", "Write Data = P1", "Lookup Failed = P1 (", "SOURCE AWAY = ",
                   "Lookup Failed = P1 (source away: ", "SOURCE BACK", "Write Data = P1"});
  // Entry 2 is the first "Lookup Failed", after the port opening and the first record.
  EXPECT_NE(program.RunLogMessages()[2].find("Connection refused"), std::string::npos);
}

TEST(Zqxlink, ASilentServerGivesAFailedLookupAtTheTimeLimitAndTheNextLineIsAnswered) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  SilentSourceBridge source(";General Timeout=3");
  Child bridge = StartBridge(*source.program);
  ASSERT_TRUE(Linked(bridge));
  source.pty.Write("P1\r\n");
  // This answer shows that the bridge holds a working connection before the relay goes silent.
  ASSERT_EQ(test::WaitForFrames(source.pty, 1).size(), 1u);

  source.relay.Silence();
  const auto start = std::chrono::steady_clock::now();
  source.pty.Write("P1\r\n");
  // The wait of 15 s is longer than the 8 s allowed below, so a late message is still read and
  // then fails on its time. With the limit of 3 s, that leaves 5 s of slack for a slow machine.
  const std::string message = bridge.ErrLineWith("message: ", 15s);
  EXPECT_NE(message.find("did not answer within 3 seconds"), std::string::npos) << message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  ExpectLookupFailedFrames(test::WaitForFrames(source.pty, 1), 1);

  // Only the connection held went silent: the watch's new one answers.
  ASSERT_TRUE(source.program->LogGets("SOURCE BACK"));
  // The source is marked back by now, so this line must get the real text again, not a failure.
  source.pty.Write("P1\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(source.pty, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "pear\r");
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
}

// The same silence as in the test before, but with offline=1: the time limit still applies, and
// then the copy gives the answer instead of a failure frame.
TEST(Zqxlink, WithOfflineOnALookupPastItsTimeLimitIsAnsweredFromTheLocalCopy) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  SilentSourceBridge source(";General Timeout=3;Connect Timeout=3", "offline=1\r\n");
  Child bridge = StartBridge(*source.program);
  ASSERT_TRUE(Linked(bridge));
  // The copy is made while the link is already running, so the test polls the log for up to 60 s.
  // Without a finished copy the later scans would have nothing to fall back on.
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  auto copyMade = [&] {
    const std::vector<std::string> log = source.program->RunLogMessages();
    // The whole entry has to match, including the count of 1 value in goods.code.
    return std::find(log.begin(), log.end(), "Offline Copy Made = 1 values of goods.code") != log.end();
  };
  while (!copyMade() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50ms);
  // Looks once more after the loop, which may have ended on the time limit instead of on success.
  ASSERT_TRUE(copyMade()) << ::testing::PrintToString(source.program->RunLogMessages());
  EXPECT_TRUE(std::filesystem::exists(source.program->dir.File("ZQXCOPY.db")));
  source.pty.Write("P1\r\n");
  ASSERT_EQ(test::WaitForFrames(source.pty, 1).size(), 1u);

  // The server goes silent, also for the new connection after the time limit.
  source.relay.Silence();
  // Without this, a new connection would get through, as in the test before, and P2 could be
  // answered by the server instead of the copy.
  source.relay.SilenceNewConnections(true);
  // Both lines go out together: P1 runs into the time limit, and P2 is handled after it, with the
  // source already away.
  source.pty.Write("P1\r\nP2\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(source.pty, 2, 30s);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].TextUtf8, "pear\r");
  // P2 is not in the copy, so it gets the ordinary not-found text and not the one for a failed
  // lookup.
  EXPECT_EQ(frames[1].TextUtf8, "錯誤");
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  for (const std::string& line : bridge.SeenErr()) {
    EXPECT_EQ(line.find("message"), std::string::npos) << "no box while the copy answers: " << line;
  }
  const std::vector<std::string> log = source.program->RunLogMessages();
  // Two entries come before the silence, the copy's among them, then P1 from the copy, the source
  // going away and P2 from the copy. The first P1, answered by the source, adds none.
  ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[2].rfind("Answered From Copy = P1 (copy 0 min old; lookup failed: ", 0), 0u) << log[2];
  EXPECT_NE(log[2].find("did not answer within 3 seconds"), std::string::npos) << log[2];
  EXPECT_EQ(log[3].rfind("SOURCE AWAY = ", 0), 0u) << log[3];
  EXPECT_EQ(log[4].rfind("Answered From Copy = P2 (copy 0 min old; source away: ", 0), 0u) << log[4];
  // P2's entry gives the same reason as P1's, the time limit that marked the source away.
  EXPECT_NE(log[4].find("did not answer within 3 seconds"), std::string::npos) << log[4];
}

}  // namespace
}  // namespace zqx
