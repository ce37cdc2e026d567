// zqxlink while its PostgreSQL source is away, run as a real process: the
// test is the reader on a pseudo-terminal; the server is reached through a
// relay whose connections go silent (taken, never answered), or is stopped
// so that its port refuses.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/Pty.h"
#include "support/StampedLines.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using Child = test::ChildProcess;

// A counter's folder: ConFig.INI looking goods.code up through `odbc`,
// returning the name, with the local copy on or off.
struct Counter {
  // Members are built before this body runs, so the pseudo-terminal's path is already known when
  // the INI text is put together. The `offline=1` line comes last because it belongs to the still
  // open [database] section; without it the bridge makes no copy.
  Counter(const std::string& odbc, bool offline) {
    test::WriteFileBytes(dir.File("ConFig.INI"),
                         "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + pty.PortPath() + "\r\n[database]\r\ndbType=1\r\n" +
                             "connect=" + odbc + "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n" +
                             "compret1=1\r\ncmpretfield1=name\r\n" + (offline ? "offline=1\r\n" : ""));
  }
  // Each call runs a new process on the same folder and the same pseudo-terminal, so a second
  // start finds the local copy and the logs that the first one left.
  Child Start() const { return Child({ZQXLINK_PATH, "--dir", dir.Path().string()}); }
  // The messages of every run's log, the runs in order.
  std::vector<std::string> Log() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("ZQXWDB", 0) == 0) names.push_back(entry.path().string());
    }
    // A directory is iterated in no particular order, so the paths are sorted before the files are
    // joined; the order of the runs rests on their file names sorting that way.
    std::sort(names.begin(), names.end());
    std::vector<std::string> log;
    for (const std::string& name : names) {
      const std::vector<std::string> lines = test::StampedLines(test::ReadFileBytes(name), ", ");
      log.insert(log.end(), lines.begin(), lines.end());
    }
    return log;
  }
  // The files are read anew at each call and the count covers every run in the folder, so after a
  // restart it includes lines of the earlier run.
  std::size_t LogCount(const std::string& start) const {
    const std::vector<std::string> log = Log();
    return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }
  // Polls until a matching line exists. A line from an earlier run satisfies it at once, so after
  // a restart wait only for messages the earlier run cannot have written.
  bool LogGets(const std::string& start) const {
    return test::Eventually([&] { return LogCount(start) > 0; });
  }

  test::TempDir dir;
  test::Pty pty;
};

::testing::AssertionResult Linked(Child& bridge) {
  if (!bridge.ErrLineWith("zqxlink: linked on COM7", 60s).empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "not linked; standard error:";
  for (const std::string& seen : bridge.SeenErr()) failure << "\n  " << seen;
  return failure;
}

// Both timeouts are 3 s, the limit that the burst test reckons with. The host is fixed and only
// the port varies, so one string serves for the relay and for the server itself.
std::string OdbcTo(const test::PgAddress& server, const std::string& port, const std::string& database) {
  return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + port + ";Database=" + database +
         ";Uid=" + server.user + ";Connect Timeout=3;General Timeout=3";
}

#define SKIP_WITHOUT_SERVER()                                                                         \
  if (test::TestServerAddress().port.empty()) {                                                     \
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)"); \
  }

// Ten scans go out in one write after the source falls silent. The first may wait out its time
// limit; the others must be answered without a wait of their own, from the copy or with the
// failure text.
TEST(ZqxlinkOutage, ABurstWhileTheSourceIsSilentIsAnsweredWithinTheFirstScansTimeLimit) {
  SKIP_WITHOUT_SERVER();
  struct Case {
    const char* what;
    bool offline;
    std::string answer;  // of every scan of the burst
  } cases[] = {
      {"with the local copy", true, "pear\r"},
      {"without it: the failure answer", false, "查詢失敗"},
  };
  const test::PgAddress server = test::TestServerAddress();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Database, relay and folder are new for each case, so the second starts with a source that
    // answers and the log counts at the end cover one case only.
    test::PgDatabase db(server);
    db.Exec("CREATE TABLE goods (code text, name text); INSERT INTO goods VALUES ('P1', 'pear');");
    test::TcpRelay relay(server.host, server.port);
    Counter counter(OdbcTo(server, relay.Port(), db.Name()), c.offline);
    Child bridge = counter.Start();
    ASSERT_TRUE(Linked(bridge));
    // Silence before the copy is finished would leave nothing to answer from. With the copy off
    // this message does not come, so only the first case waits.
    if (c.offline) {
      ASSERT_TRUE(counter.LogGets("Offline Copy Made = 1 values"));
    }
    // One scan is answered while the source still works, so what changes afterwards comes from the
    // silence and not from the setup.
    counter.pty.Write("P1\r\n");
    ASSERT_EQ(test::WaitForFrames(counter.pty, 1).at(0).TextUtf8, "pear\r");

    // Both calls are needed: the first silences the connections already held, the second those
    // made later. Otherwise the bridge could reconnect and get a real answer.
    relay.Silence();
    relay.SilenceNewConnections(true);
    constexpr std::size_t kBurst = 10;
    std::string burst;
    for (std::size_t i = 0; i < kBurst; ++i) burst += "P1\r\n";
    // The clock starts before the write. The wait of 60 s is longer than ten timeouts in a row (10
    // x 3 s = 30 s), so a bridge that waits for each scan still delivers all ten frames and fails
    // on the time check, not on the frame count.
    const auto scanned = std::chrono::steady_clock::now();
    counter.pty.Write(burst);
    const std::vector<DecodedFrame> frames = test::WaitForFrames(counter.pty, kBurst, 60s);
    const auto answered = std::chrono::steady_clock::now() - scanned;
    ASSERT_EQ(frames.size(), kBurst);
    for (const DecodedFrame& frame : frames) EXPECT_EQ(frame.TextUtf8, c.answer);
    // Line after line at the 3 s limit would take 30 s; the first pays it alone.
    EXPECT_LT(answered, 3s + 5s);
    ASSERT_TRUE(counter.LogGets("SOURCE AWAY = "));
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0);
    // Counted after the process has ended, when the log is complete: one outage gives one such
    // line however many scans meet it, while each of the ten scans has a line of its own.
    EXPECT_EQ(counter.LogCount("SOURCE AWAY = "), 1u) << ::testing::PrintToString(counter.Log());
    EXPECT_EQ(counter.LogCount(c.offline ? "Answered From Copy = P1" : "Lookup Failed = P1"), kBurst);
  }
}

// The first run makes the copy and ends, the table changes, and the second run starts during the
// fault. The name tells where an answer came from: "pear" is the copy, "ripe pear" the server.
TEST(ZqxlinkOutage, ACounterRestartedDuringTheOutageAnswersFromItsCopy) {
  SKIP_WITHOUT_SERVER();
  // The first case stops the server, so the test runs one of its own instead of halting the one
  // other tests connect to.
  test::PrivatePgServer server(std::string(ZQX_SOURCE_DIR) + "/scripts/pg-test-server");
  test::TcpRelay relay(server.Address().host, server.Address().port);
  // The functions capture the server and the relay by reference, so both must be declared before
  // this table. Silencing new connections is enough here, as the earlier bridge has ended and
  // holds none.
  struct Case {
    const char* what;
    std::string port;  // the bridge reaches the server there
    std::function<void()> fault;
    std::function<void()> mend;
  } cases[] = {
      {"refused: the server is stopped", server.Address().port, [&] { server.Halt(); }, [&] { server.Resume(); }},
      {"silent: the relay takes connections and says nothing", relay.Port(),
       [&] { relay.SilenceNewConnections(true); }, [&] { relay.SilenceNewConnections(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::PgDatabase db(server.Address());
    db.Exec("CREATE TABLE goods (code text, name text); INSERT INTO goods VALUES ('P1', 'pear');");
    Counter counter(OdbcTo(server.Address(), c.port, db.Name()), true);
    {
      Child earlier = counter.Start();
      ASSERT_TRUE(Linked(earlier));
      ASSERT_TRUE(counter.LogGets("Offline Copy Made = 1 values"));
      // The copy must be finished before the signal, and the process gone before the next start,
      // because a folder admits one bridge at a time.
      earlier.Signal(SIGTERM);
      ASSERT_EQ(earlier.Wait(), 0);
    }
    // This has to precede the fault: in the first case the server is then stopped and takes no
    // statement.
    db.Exec("UPDATE goods SET name = 'ripe pear';");  // the copy holds the older name

    c.fault();
    Child bridge = counter.Start();
    // A source that cannot be reached does not end this start, because the earlier run left a copy
    // to answer from.
    ASSERT_TRUE(Linked(bridge));
    EXPECT_NE(bridge.ErrLineWith("the local copy answers until it is back"), "");
    counter.pty.Write("P1\r\n");
    EXPECT_EQ(test::WaitForFrames(counter.pty, 1).at(0).TextUtf8, "pear\r");

    c.mend();
    // Until this line appears the bridge still answers from its copy, and a scan sent too early
    // would get "pear" again.
    ASSERT_TRUE(counter.LogGets("SOURCE BACK")) << ::testing::PrintToString(counter.Log());
    counter.pty.Write("P1\r\n");
    EXPECT_EQ(test::WaitForFrames(counter.pty, 1).at(0).TextUtf8, "ripe pear\r");
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0);
    // Both runs' logs are counted; the earlier run met no outage, so the single line is the second
    // run's. Only the scan before the mend was answered from the copy, and the prefix stops where
    // the reason starts, since that differs between the two cases.
    EXPECT_EQ(counter.LogCount("SOURCE AWAY = "), 1u);
    EXPECT_EQ(counter.LogCount("Answered From Copy = P1 (copy 0 min old; source away: "), 1u)
        << ::testing::PrintToString(counter.Log());
  }
}

}  // namespace
}  // namespace zqx
