// Central scan records on a real PostgreSQL server through unixODBC, behind
// a relay whose network path can go silent: scans made while the server is
// out of reach arrive after it, in order, each once; a record the server
// already holds is taken as stored; a stop ends the forwarder at once while
// it waits on the silent path.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fleet/CentralRecords.h"
#include "fleet/CentralTable.h"
#include "lookup/data/OdbcBackend.h"
#include "support/Eventually.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

using test::Eventually;

// The threads the process runs now (a sanitizer may run one of its own).
std::ptrdiff_t ThreadCount() {
  const std::filesystem::directory_iterator threads("/proc/self/task");
  return std::distance(begin(threads), end(threads));
}

class CentralPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    // ThreadSanitizer starts a thread of its own with the process's first one.
    std::thread([] {}).join();
    threadsBefore_ = ThreadCount();
    const test::PgAddress server = test::TestServerAddress();
    if (server.port.empty()) {
      ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
    }
    db_ = std::make_unique<test::PgDatabase>(server);
    relay_ = std::make_unique<test::TcpRelay>(server.host, server.port);
    direct_ = "Driver={PostgreSQL Unicode};Server=" + server.host + ";Port=" + server.port +
              ";Database=" + db_->Name() + ";Uid=" + server.user;
    settings_.connect = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay_->Port() +
                        ";Database=" + db_->Name() + ";Uid=" + server.user + ";Connect Timeout=2;General Timeout=2";
    settings_.station = "till-7";
  }

  void TearDown() override {
    if (!relay_) return;
    relay_.reset();  // ends the calls that stopped or timed-out forwarders left to their threads
    // Those threads close their connections and end: the test ends after them.
    EXPECT_TRUE(Eventually([this] { return ThreadCount() <= threadsBefore_; }));
  }

  CentralRecords::Options Options() {
    CentralRecords::Options options;
    options.spoolPath = dir_.File(kSpoolFileName);
    options.firstRetry = 100ms;
    options.lastRetry = 500ms;
    return options;
  }

  static ScanOutcome Outcome(const std::string& value) {
    ScanOutcome outcome;
    outcome.value = value;
    outcome.answer = "ok";
    outcome.time.tm_year = 126;
    outcome.time.tm_mon = 11;
    outcome.time.tm_mday = 16;
    outcome.time.tm_hour = 9;
    outcome.time.tm_isdst = -1;
    return outcome;
  }

  Rows Central() const {
    data::OdbcBackend server(direct_);
    return server.Execute("SELECT station, sequence, value FROM zqx_scans ORDER BY sequence");
  }

  static Rows Expected(int from, int to) {
    Rows rows;
    for (int i = from; i <= to; ++i) rows.push_back({"till-7", std::to_string(i), "V" + std::to_string(i)});
    return rows;
  }

  test::TempDir dir_;
  std::unique_ptr<test::PgDatabase> db_;
  std::unique_ptr<test::TcpRelay> relay_;  // outlives the records: its end frees the stuck calls
  std::ptrdiff_t threadsBefore_ = 0;
  std::string direct_;
  CentralSettings settings_;
  BridgeStatus status_;
};

TEST_F(CentralPostgres, ScansDuringASilentOutageArriveAfterItInOrderAndOnce) {
  CentralRecords records(status_, Options());
  records.Configure(settings_, false);
  for (int i = 1; i <= 3; ++i) records.Record(Outcome("V" + std::to_string(i)));
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0 && status_.Snapshot().centralUp; }));
  ASSERT_EQ(Central(), Expected(1, 3));

  // The path goes silent: held connections and new ones alike.
  relay_->SilenceNewConnections(true);
  relay_->Silence();
  for (int i = 4; i <= 8; ++i) records.Record(Outcome("V" + std::to_string(i)));
  ASSERT_TRUE(Eventually([&] { return !status_.Snapshot().centralUp; }));
  EXPECT_EQ(Central(), Expected(1, 3));
  EXPECT_GT(status_.Snapshot().spoolRows, 0u);

  relay_->SilenceNewConnections(false);
  records.Record(Outcome("V9"));
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0 && status_.Snapshot().centralUp; }));
  EXPECT_EQ(Central(), Expected(1, 9));

  // The table's types: a time with its zone, whole numbers.
  data::OdbcBackend server(direct_);
  const Rows types = server.Execute(
      "SELECT column_name, data_type FROM information_schema.columns WHERE table_name = 'zqx_scans' "
      "AND column_name IN ('time', 'sequence', 'answer_ms') ORDER BY column_name");
  EXPECT_EQ(types, (Rows{{"answer_ms", "bigint"}, {"sequence", "bigint"}, {"time", "timestamp with time zone"}}));
}

TEST_F(CentralPostgres, ARecordTheServerHoldsAlreadyIsTakenAsStored) {
  // The server stored record 1 but the bridge died before it removed it
  // from its spool: it is sent again on the next start.
  {
    ScanSpool spool(dir_.File(kSpoolFileName));
    for (int i = 1; i <= 2; ++i) {
      ScanRecord record{"till-7", 0, "2026-12-16T09:00:00.000+08:00", "V" + std::to_string(i), "found", "ok", 1, ""};
      spool.Add(record, true, 0);
    }
    data::OdbcBackend server(direct_);
    const CentralKey key = EnsureCentralTable(server, "zqx_scans");
    InsertCentralRecord(server, "zqx_scans", key, spool.Oldest(1)[0].record);
  }
  CentralRecords records(status_, Options());
  records.Configure(settings_, false);
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  EXPECT_EQ(Central(), Expected(1, 2));
}

TEST_F(CentralPostgres, ARecordTheServerRefusesIsSetAsideAndTheOthersGoOn) {
  {
    data::OdbcBackend server(direct_);
    EnsureCentralTable(server, "zqx_scans");
    server.Execute("ALTER TABLE zqx_scans ADD CONSTRAINT no_bad CHECK (value NOT LIKE 'BAD%')");
  }
  CentralRecords records(status_, Options());
  records.Configure(settings_, false);
  for (const char* value : {"V1", "BAD2", "V3"}) records.Record(Outcome(value));
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolSetAside == 1; }));
  EXPECT_EQ(Central(), (Rows{{"till-7", "1", "V1"}, {"till-7", "3", "V3"}}));
  records.Record(Outcome("V4"));
  ASSERT_TRUE(Eventually([&] { return Central().size() == 3; }));
  EXPECT_EQ(status_.Snapshot().spoolRows, 1u);
}

TEST_F(CentralPostgres, AnEarlierVersionsTableGetsTheSpoolColumnAndNewNumbersFollowItsRows) {
  {
    data::OdbcBackend server(direct_);
    server.Execute("CREATE TABLE zqx_scans (station VARCHAR(128) NOT NULL, sequence BIGINT NOT NULL, "
                   "time TIMESTAMP WITH TIME ZONE NOT NULL, value TEXT NOT NULL, result VARCHAR(16) NOT NULL, "
                   "answer TEXT NOT NULL, answer_ms BIGINT NOT NULL, UNIQUE (station, sequence))");
    for (int i = 1; i <= 2; ++i) {
      server.Execute("INSERT INTO zqx_scans VALUES ('till-7', ?, '2026-12-16T09:00:00+08:00', ?, 'found', 'ok', 1)",
                     {std::int64_t{i}, "V" + std::to_string(i)});
    }
  }
  // The spool those rows came from is gone: the new one numbers after them.
  CentralRecords records(status_, Options());
  records.Configure(settings_, false);
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().centralUp; }));
  records.Record(Outcome("V3"));
  ASSERT_TRUE(Eventually([&] { return Central().size() == 3; }));
  EXPECT_EQ(Central(), Expected(1, 3));
  data::OdbcBackend server(direct_);
  const Rows spools = server.Execute("SELECT spool = '' FROM zqx_scans ORDER BY sequence");
  EXPECT_EQ(spools, (Rows{{"1"}, {"1"}, {"0"}})) << "the rows before keep the empty spool";
  EXPECT_EQ(status_.Snapshot().centralConflicts, 0u);
}

TEST_F(CentralPostgres, ATableWithoutAUniqueKeyTakesNoRecordUntilOneIsAdded) {
  std::vector<std::string> log;
  std::mutex logMutex;
  auto options = Options();
  options.workerLog = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    log.push_back(line);
  };
  const auto logged = [&](const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex);
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  };
  data::OdbcBackend server(direct_);
  server.Execute("CREATE TABLE zqx_scans (station TEXT NOT NULL, spool TEXT NOT NULL, sequence BIGINT NOT NULL, "
                 "time TIMESTAMP WITH TIME ZONE NOT NULL, value TEXT NOT NULL, result TEXT NOT NULL, "
                 "answer TEXT NOT NULL, answer_ms BIGINT NOT NULL)");
  CentralRecords records(status_, options);
  records.Configure(settings_, false);
  for (int i = 1; i <= 2; ++i) records.Record(Outcome("V" + std::to_string(i)));
  ASSERT_TRUE(Eventually([&] {
    return logged("Central records not sent (The central table zqx_scans has no unique key on (station, spool, "
                  "sequence), so a record sent again after a lost confirmation would be stored twice: add one, "
                  "e.g. CREATE UNIQUE INDEX zqx_scans_key ON zqx_scans (station, spool, sequence)): 2 scan "
                  "records wait in the spool");
  }));
  EXPECT_TRUE(Central().empty());
  EXPECT_FALSE(status_.Snapshot().centralUp);

  server.Execute("CREATE UNIQUE INDEX zqx_scans_key ON zqx_scans (station, spool, sequence)");
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  EXPECT_EQ(Central(), Expected(1, 2));
}

TEST_F(CentralPostgres, TheServerIsCheckedWhileNoScanComes) {
  auto options = Options();
  options.idleCheck = 100ms;
  CentralRecords records(status_, options);
  records.Configure(settings_, false);
  records.Record(Outcome("V1"));
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0 && status_.Snapshot().centralUp; }));
  relay_->SilenceNewConnections(true);
  relay_->Silence();
  ASSERT_TRUE(Eventually([&] { return !status_.Snapshot().centralUp; })) << "no scan came";
  relay_->SilenceNewConnections(false);
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().centralUp; }));
}

TEST_F(CentralPostgres, AStopEndsTheForwarderWhileItWaitsOnASilentServer) {
  auto options = Options();
  const std::size_t limit = settings_.connect.find(";General Timeout=2");
  settings_.connect.replace(limit, std::string::npos, ";General Timeout=600");
  CentralRecords records(status_, options);
  records.Configure(settings_, false);
  records.Record(Outcome("V1"));
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().centralUp; }));
  relay_->Silence();
  records.Record(Outcome("V2"));  // its insert waits on the silent path
  std::this_thread::sleep_for(200ms);
  // Returns at once: a stop that waited for the time limit would outlast the test's own limit.
  records.Stop();
  EXPECT_EQ(ScanSpool(dir_.File(kSpoolFileName)).Rows(), 1u) << "the unsent record stays for the next start";
}

}  // namespace
}  // namespace zqx
