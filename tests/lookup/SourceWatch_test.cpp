// The watch of the data source against real sources: a SQLite file whose
// table goes and comes back, and PostgreSQL through unixODBC, stopped (its
// port refuses) or behind a relay whose new connections go silent.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "lookup/SourceWatch.h"
#include "support/Eventually.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/SqliteFile.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Eventually;

// What the watch told, in order: "away: <reason>", "back".
struct Told {
  // Hands out a copy, so a test can walk through it while the worker adds more.
  std::vector<std::string> Get() {
    std::lock_guard lock(mutex);
    return lines;
  }
  // Reached through the watch's hooks, which can run while the test thread is reading, hence the
  // lock.
  void Add(const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  }
  // Goes through Get() and holds no lock itself, because Get() takes the same mutex. It matches
  // the start of a line, so "back" does not match an away line whose reason contains that word.
  bool Has(const std::string& start) {
    for (const std::string& line : Get()) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

struct Watched {
  Told told;
  std::atomic<int> checks{0};
  // Declared last so that it is destroyed first, while told and checks, which its hooks write to,
  // still exist. Most tests rely on this and do not call Stop.
  SourceWatch watch{{[this](const std::string& reason) { told.Add("away: " + reason); },
                     [this] { told.Add("back"); }, [this] { ++checks; }}};
};

// Quick retries, and no idle check unless a case asks for one.
SourceWatch::Plan QuickPlan(const std::string& connectionString) {
  // The retry waits are in milliseconds so that several checks fit in one Eventually. The idle
  // check, an hour off, cannot interfere, so only a start as away or a LookupFailed sets the
  // checks going.
  SourceWatch::Plan plan;
  plan.connectionString = connectionString;
  plan.table = "goods";
  plan.field = "code";
  plan.firstRetry = 20ms;
  plan.longestRetry = 100ms;
  plan.idleCheck = 1h;
  return plan;
}

// Follows one outage from the first failed lookup to the return. The told lines must stay at one
// "away" and one "back", however many lookups and checks fail in between.
TEST(SourceWatch, AFailedLookupMakesTheSourceAwayOnceUntilACheckReachesIt) {
  test::TempDir dir;
  const std::string db = dir.File("goods.db");
  test::SqliteExec(db, "CREATE TABLE goods (code TEXT, name TEXT);");
  Watched w;
  w.watch.Start(QuickPlan("Provider=SQLite;Data Source=" + db));
  EXPECT_FALSE(w.watch.Away());

  // The file still opens after this, so the checks can fail only because they look for the table
  // and not just for a connection.
  test::SqliteExec(db, "DROP TABLE goods;");
  w.watch.LookupFailed("no such table: goods");
  w.watch.LookupFailed("no such table: goods");  // a line answered meanwhile: still one outage
  EXPECT_TRUE(w.watch.Away());
  EXPECT_EQ(w.watch.AwayReason(), "no such table: goods");
  // Failed checks are counted too; three of them show that the worker goes on after a first
  // failure.
  ASSERT_TRUE(Eventually([&] { return w.checks >= 3; })) << "the worker tries again";
  EXPECT_TRUE(w.watch.Away()) << "no check answered yet";
  EXPECT_EQ(w.told.Get(), std::vector<std::string>{"away: no such table: goods"});

  test::SqliteExec(db, "CREATE TABLE goods (code TEXT, name TEXT);");
  // The test waits for the hook and then reads Away() at once, so the watch must have cleared its
  // state before it tells "back".
  ASSERT_TRUE(Eventually([&] { return w.told.Has("back"); }));
  EXPECT_FALSE(w.watch.Away());
  EXPECT_EQ(w.watch.AwayReason(), "");
  EXPECT_EQ(w.told.Get(), (std::vector<std::string>{"away: no such table: goods", "back"}));

  w.watch.Stop();
  w.watch.LookupFailed("after the stop");
  EXPECT_FALSE(w.watch.Away()) << "a stopped watch takes nothing";
}

// Covers the two ways into an outage without a failed lookup: a reason passed at the start, and an
// idle check that finds the table gone.
TEST(SourceWatch, StartedAwayAndIdleChecksFindWhatNoLookupTold) {
  struct Case {
    const char* what;
    bool startAway;
    bool tableThere;    // when the worker starts
    std::string first;  // what it tells first
  } cases[] = {
      {"started away: the first check that answers brings it back", true, true, "away: could not connect"},
      {"idle: a check finds the table gone", false, false, "away: the table goods has no column code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string db = dir.File("goods.db");
    // The second case creates a different table, so goods is absent from the start. The check
    // reports that as a missing column, not as a missing table.
    test::SqliteExec(db, c.tableThere ? "CREATE TABLE goods (code TEXT);" : "CREATE TABLE other (code TEXT);");
    Watched w;
    SourceWatch::Plan plan = QuickPlan("Provider=SQLite;Data Source=" + db);
    // Replaces the hour of QuickPlan, since the second case depends on an idle check taking place.
    plan.idleCheck = 20ms;
    // A message makes the watch begin as away and tell it; without one it begins as reachable and
    // stays so until a check or a lookup says otherwise.
    w.watch.Start(plan, c.startAway ? std::optional<Message>(Untranslated("could not connect")) : std::nullopt);
    ASSERT_TRUE(Eventually([&] { return !w.told.Get().empty(); }));
    EXPECT_EQ(w.told.Get().front().rfind(c.first, 0), 0u) << w.told.Get().front();
    if (c.startAway) {
      ASSERT_TRUE(Eventually([&] { return w.told.Has("back"); }));
      EXPECT_FALSE(w.watch.Away());
    } else {
      // Nothing creates the table in this case, so the source has to remain away.
      EXPECT_TRUE(w.watch.Away());
    }
  }
}

#define SKIP_WITHOUT_SERVER()                                                                  \
  if (test::TestServerAddress().port.empty()) {                                              \
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)"); \
  }

// Both faults are seen through the relay, with the same connection string. The timeouts of 2
// seconds matter for the silent case: they end each check, so that a second one can follow.
TEST(SourceWatchPostgres, AServerThatRefusesOrIsSilentIsAwayUntilItAnswersAgain) {
  SKIP_WITHOUT_SERVER();
  // A private server, since the first case stops it.
  test::PrivatePgServer server(std::string(ZQX_SOURCE_DIR) + "/scripts/pg-test-server");
  test::PgDatabase db(server.Address());
  db.Exec("CREATE TABLE goods (code text, name text);");
  test::TcpRelay relay(server.Address().host, server.Address().port);
  const std::string odbc = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() + ";Database=" +
                           db.Name() + ";Uid=" + server.Address().user + ";Connect Timeout=2;General Timeout=2";
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::function<void()> mend;
  } cases[] = {
      {"refused: the server is stopped", [&] { server.Halt(); }, [&] { server.Resume(); }},
      {"silent: new connections are taken and never answered", [&] { relay.SilenceNewConnections(true); },
       [&] { relay.SilenceNewConnections(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watched w;
    w.watch.Start(QuickPlan(odbc));
    // The fault comes before LookupFailed; the other way round, the first check could still reach
    // the server and tell "back" too early.
    c.fault();
    w.watch.LookupFailed("the lookup failed");
    ASSERT_TRUE(Eventually([&] { return w.checks >= 2; })) << "checks fail and are tried again";
    EXPECT_TRUE(w.watch.Away());
    // Also restores the server or relay for the next case, which starts its own watch as
    // reachable.
    c.mend();
    ASSERT_TRUE(Eventually([&] { return w.told.Has("back"); }));
    EXPECT_EQ(w.told.Get(), (std::vector<std::string>{"away: the lookup failed", "back"}));
  }
}

// Starting as away sends the worker into a check at once, and the relay holds it in the connect.
// Stop must then return within 5 seconds although the timeouts allow an hour.
TEST(SourceWatchPostgres, StopEndsACheckWaitingOnASilentServerAtOnce) {
  SKIP_WITHOUT_SERVER();
  const test::PgAddress server = test::TestServerAddress();
  test::PgDatabase db(server);
  db.Exec("CREATE TABLE goods (code text);");
  test::TcpRelay relay(server.host, server.port);
  relay.SilenceNewConnections(true);
  Watched w;
  // Limits far beyond the test's own: only the stop ends the wait.
  w.watch.Start(QuickPlan("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() + ";Database=" +
                          db.Name() + ";Uid=" + server.user + ";Connect Timeout=3600;General Timeout=3600"),
                Untranslated("silent"));
  ASSERT_TRUE(Eventually([&] { return relay.Accepted() >= 1; })) << "the check is connecting";
  const auto before = std::chrono::steady_clock::now();
  w.watch.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_FALSE(w.watch.Running());
  // Only the line from the start is there: a check cut short by Stop tells neither a return nor a
  // new outage.
  EXPECT_EQ(w.told.Get(), std::vector<std::string>{"away: silent"}) << "a stop is no return";
}

}  // namespace
}  // namespace zqx
