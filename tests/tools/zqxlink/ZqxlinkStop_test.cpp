// zqxlink stopping, run as a real process: SIGTERM and SIGINT while a lookup
// or Connect waits on a PostgreSQL server that holds a lock or has gone silent
// behind a relay; how soon it ends and what its files hold.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>
#include <thread>

#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/Pty.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"
#include "ZqxlinkProcess.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Pty;
using Child = test::ChildProcess;

TEST(Zqxlink, AStopEndsABridgeWhoseLookupWaitsOnASilentDatabase) {
  const test::PgAddress server = test::TestServerAddress();
  if (server.port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  struct Case {
    const char* what;
    std::vector<int> signals;          // sent 200 ms apart
    std::chrono::milliseconds within;  // from the first signal
  } cases[] = {
      {"SIGTERM: the stop waits a while, then ends the bridge", {SIGTERM}, 5s},
      {"a second signal ends it at once", {SIGINT, SIGINT}, 1500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::PgDatabase db(server);
    db.Exec("CREATE TABLE goods (code text, name text); INSERT INTO goods VALUES ('P1', 'pear');");
    Pty pty;
    ProgramDir program(pty.PortPath(), "dbType=1\r\nconnect=" + db.OdbcString() +
                                           "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                           "compret1=1\r\ncmpretfield1=name\r\ninput=1\r\nWriteFILE=IN\r\n");
    Child bridge = StartBridge(program);
    ASSERT_TRUE(Linked(bridge));
    pty.Write("P1\r\n");
    ASSERT_EQ(test::WaitForFrames(pty, 1).size(), 1u);

    // Another session holds the table locked: the next lookup gets no answer.
    Child locker({"/usr/bin/psql", "-X", "-q", "-At", "-h", server.host, "-p", server.port, "-U", server.user,
                  "-d", db.Name()});
    locker.WriteInput("BEGIN; LOCK TABLE goods; SELECT 'locked';\n");
    ASSERT_EQ(locker.OutLine(), "locked");
    pty.Write("P1\r\n");
    EXPECT_TRUE(test::ReadFrames(pty, 700ms).empty()) << "the lookup was answered";

    const auto signalled = std::chrono::steady_clock::now();
    for (int signal : c.signals) {
      bridge.Signal(signal);
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(bridge.Wait(8s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, c.within);
    locker.CloseInput();
    EXPECT_EQ(locker.Wait(), 0);

    // The files hold whole lines: the answered record, and its log line.
    EXPECT_EQ(program.RunLogMessages(), (std::vector<std::string>{"COM PORT OPEN", "Write Data = P1"}));
    EXPECT_EQ(test::ReadFileBytes(program.Dated("IN", ".txt")), "P1\r\n");
  }
}

TEST(Zqxlink, SigtermEndsTheBridgeWhileALookupWaitsOnASilentServer) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  SilentSourceBridge source("");  // the default limit of 30 s
  Child bridge = StartBridge(*source.program);
  ASSERT_TRUE(Linked(bridge));
  source.pty.Write("P1\r\n");
  ASSERT_EQ(test::WaitForFrames(source.pty, 1).size(), 1u);

  source.relay.Silence();
  source.pty.Write("P1\r\n");
  std::this_thread::sleep_for(500ms);  // the lookup waits now
  const auto start = std::chrono::steady_clock::now();
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(5s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Zqxlink, AStopEndsABridgeWhoseConnectWaitsOnASilentServer) {
  if (test::TestServerAddress().port.empty()) {
    GTEST_SKIP() << "ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)";
  }
  struct Case {
    const char* what;
    std::vector<int> signals;  // sent 200 ms apart
    bool waitsForTheStop;      // not ended at once by a second signal
  } cases[] = {{"SIGTERM", {SIGTERM}, true}, {"SIGINT twice", {SIGINT, SIGINT}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilentSourceBridge source("");  // the default connect limit of 30 s
    source.relay.SilenceNewConnections(true);
    Child bridge = StartBridge(*source.program);
    ASSERT_NE(bridge.ErrLineWith("zqxlink: settings from"), "");
    std::this_thread::sleep_for(1s);  // Connect waits on the server by then
    const auto signalled = std::chrono::steady_clock::now();
    for (int signal : c.signals) {
      bridge.Signal(signal);
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(bridge.Wait(10s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s);
    const std::string stopped = bridge.ErrLineWith("zqxlink: stopped");
    EXPECT_NE(stopped, "");
    if (c.waitsForTheStop) {
      EXPECT_EQ(stopped, "zqxlink: stopped") << "Connect was interrupted, not cut off";
    }
    for (const std::string& line : bridge.SeenErr()) {
      EXPECT_EQ(line.find("message: "), std::string::npos) << "an interrupted Connect shows nothing: " << line;
    }
    EXPECT_TRUE(source.program->RunLogMessages().empty()) << "the port was never opened";
  }
}

}  // namespace
}  // namespace zqx
