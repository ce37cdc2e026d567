// Central scan records: each scan numbered on the main thread and spooled,
// and the forwarder that carries the spool to a central table on a SQLite
// database (through the SQLite ODBC driver) while the server comes and goes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fleet/CentralRecords.h"
#include "fleet/CentralTable.h"
#include "fleet/ScanSpool.h"
#include "lookup/data/OdbcBackend.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/ZoneTime.h"
#include "support/Eventually.h"
#include "support/OdbcFilePath.h"
#include "support/TempDir.h"
#include "SqliteCentral.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Polls until done() holds, with a limit far above any normal wait.
using test::Eventually;

// A bridge's records: the main thread numbers scans, the forwarder sends.
class Forwarding : public ::testing::Test {
 protected:
  // The spool path is the same for each CentralRecords in a test, so a second one built after the
  // first has ended carries on with its spool, as a restart does. Retries wait between 50 and 200
  // ms to keep outages short in the tests.
  CentralRecords::Options RecordOptions(std::uint64_t capacity = ScanSpool::kDefaultCapacity) {
    CentralRecords::Options options;
    options.spoolPath = dir_.File(kSpoolFileName);
    options.capacity = capacity;
    options.firstRetry = 50ms;
    options.lastRetry = 200ms;
    // Called by the code under test, possibly while the test is reading log_, so it takes the
    // lock. It holds a pointer to the fixture and must not outlive it.
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(line);
    };
    // Both log functions feed one list, so Logged finds a line whichever side wrote it.
    options.workerLog = options.log;
    return options;
  }
  CentralSettings Settings(const std::string& database) const {
    CentralSettings settings;
    settings.connect = SqliteOdbc(database);
    settings.station = "till-1";
    return settings;
  }
  ScanOutcome Outcome(const std::string& value) const {
    ScanOutcome outcome;
    outcome.value = value;
    outcome.result = ScanOutcome::Result::NotFound;
    // Given in the code page of the machine, where the tests later expect UTF-8 in the record.
    outcome.answer = codepage::Utf8ToNarrow("錯誤");
    outcome.answerMs = 3;
    // Years count from 1900 and months from 0: 126, 11 and 16 stand for 2026-12-16.
    outcome.time.tm_year = 126;
    outcome.time.tm_mday = 16;
    outcome.time.tm_mon = 11;
    return outcome;
  }
  // A central database whose table has the given trigger; its path.
  std::string CentralWithTrigger(const std::string& trigger) {
    const std::string database = dir_.File("central.db");
    data::OdbcBackend server(SqliteOdbc(database));
    // Made before the trigger, which needs a table to hang on; the forwarder then uses the table
    // as it finds it.
    EnsureCentralTable(server, "zqx_scans");
    server.Execute(trigger);
    return database;
  }
  std::vector<std::string> Log() {
    // The copy is made under the lock and searched without it, so a polling test does not block
    // the logging.
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  bool Logged(const std::string& part) {
    for (const std::string& line : Log()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  TempDir dir_;
  BridgeStatus status_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(Forwarding, ScansWaitWhileTheServerIsAwayAndArriveInOrderOnceItIsBack) {
  // The server's folder is missing at first: the driver cannot open it.
  const std::filesystem::path serverDir = dir_.Path() / "server";
  const std::string database = (serverDir / "central.db").string();
  CentralRecords records(status_, RecordOptions());
  records.Configure(Settings(database), false);
  ASSERT_TRUE(records.Active());
  for (int i = 1; i <= 5; ++i) {
    const std::optional<ScanRecord> record = records.Record(Outcome("V" + std::to_string(i)));
    // Stops the test if no record came back, since the next lines read through the optional.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sequence, i);
    EXPECT_EQ(record->result, "notfound");
    EXPECT_EQ(record->answer, "錯誤");
  }
  // A failed attempt must have been reported before centralUp is checked, or false could simply
  // mean that no attempt was made yet.
  ASSERT_TRUE(Eventually([&] { return Logged("Central records not sent ("); }));
  EXPECT_EQ(status_.Snapshot().spoolRows, 5u);
  EXPECT_FALSE(status_.Snapshot().centralUp);
  EXPECT_TRUE(status_.Snapshot().oldestSpooled);

  // SQLite creates a missing file but not a missing folder, so this one call ends the outage and a
  // later retry succeeds.
  std::filesystem::create_directory(serverDir);
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  // One more scan after the backlog shows that the forwarder goes on sending and that numbering
  // continues at 6.
  records.Record(Outcome("V6"));
  ASSERT_TRUE(Eventually([&] { return CentralRows(SqliteOdbc(database)).size() == 6; }));
  Rows expected;
  for (int i = 1; i <= 6; ++i) expected.push_back({"till-1", std::to_string(i), "V" + std::to_string(i)});
  EXPECT_EQ(CentralRows(SqliteOdbc(database)), expected);
  EXPECT_TRUE(status_.Snapshot().centralUp);
  EXPECT_TRUE(Logged("Central records sent: they go to table zqx_scans"));
}

TEST_F(Forwarding, ARecordTheServerRefusesIsSetAsideAndTriedAgainAtTheNextStart) {
  const std::string database = CentralWithTrigger(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON zqx_scans WHEN NEW.value LIKE 'BAD%' "
      "BEGIN SELECT RAISE(ABORT, 'no BAD values here'); END");
  const std::string odbc = SqliteOdbc(database);
  {
    // One run of the bridge. Leaving the block ends it, with the refused record still in the spool
    // file.
    CentralRecords records(status_, RecordOptions());
    records.Configure(Settings(database), false);
    for (const char* value : {"V1", "BAD2", "V3"}) records.Record(Outcome(value));
    ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolSetAside == 1; }));
    EXPECT_EQ(CentralRows(odbc), (Rows{{"till-1", "1", "V1"}, {"till-1", "3", "V3"}}));
    // The refused record is counted in spoolRows as well as in spoolSetAside: it is parked, not
    // dropped.
    EXPECT_EQ(status_.Snapshot().spoolRows, 1u);
    EXPECT_TRUE(Logged("no BAD values here"));
    EXPECT_TRUE(Logged("): till-1 #2 = BAD2; it is sent again at the next start"));
    // It holds up nothing behind it.
    records.Record(Outcome("V4"));
    // The third row is V4, sent past the parked BAD2.
    ASSERT_TRUE(Eventually([&] { return CentralRows(odbc).size() == 3; }));
  }
  // Once the server takes it, the next start sends it.
  data::OdbcBackend(odbc).Execute("DROP TRIGGER refuse_bad");
  CentralRecords records(status_, RecordOptions());
  records.Configure(Settings(database), false);
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  // The number was fixed at the scan, so BAD2 takes its place as #2 although it arrives after V4.
  EXPECT_EQ(CentralRows(odbc), (Rows{{"till-1", "1", "V1"}, {"till-1", "2", "BAD2"}, {"till-1", "3", "V3"},
                                     {"till-1", "4", "V4"}}));
  EXPECT_EQ(status_.Snapshot().spoolSetAside, 0u);
  EXPECT_TRUE(Logged("Central records: 1 set aside before are sent again"));
}

TEST_F(Forwarding, WhileTheServerRefusesEveryRecordTheyAllWaitInOrder) {
  const std::string database = CentralWithTrigger(
      "CREATE TRIGGER closed BEFORE INSERT ON zqx_scans BEGIN SELECT RAISE(ABORT, 'closed for the night'); END");
  const std::string odbc = SqliteOdbc(database);
  CentralRecords records(status_, RecordOptions());
  records.Configure(Settings(database), false);
  for (const char* value : {"V1", "V2", "V3"}) records.Record(Outcome(value));
  // The trigger's own text in the log proves that the server was reached and refused, which is a
  // different case from a database that cannot be opened.
  ASSERT_TRUE(Eventually([&] { return Logged("closed for the night"); }));
  EXPECT_TRUE(Logged("Central records not sent ("));
  EXPECT_EQ(status_.Snapshot().spoolRows, 3u);
  EXPECT_EQ(status_.Snapshot().spoolSetAside, 0u) << "none is set aside while none goes in";

  // No restart or new Configure follows: the records were waiting and not set aside, so an
  // ordinary retry delivers them.
  data::OdbcBackend(odbc).Execute("DROP TRIGGER closed");
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  EXPECT_EQ(CentralRows(odbc), (Rows{{"till-1", "1", "V1"}, {"till-1", "2", "V2"}, {"till-1", "3", "V3"}}));
}

TEST_F(Forwarding, AFullSpoolNamesEachScanItCannotKeep) {
  CentralRecords records(status_, RecordOptions(10));
  records.Configure(Settings((dir_.Path() / "none" / "central.db").string()), false);
  // The assertion holds for the eleventh scan too: a full spool still gives a numbered record
  // back.
  for (int i = 1; i <= 11; ++i) ASSERT_TRUE(records.Record(Outcome("V" + std::to_string(i))));
  EXPECT_TRUE(Logged("the spool is nearly full (9 of 10"));
  EXPECT_TRUE(Logged("the spool is full (10 records): till-1 #11 = V11"));
  // Read once, so the counts cannot come from different moments.
  const StatusSnapshot status = status_.Snapshot();
  EXPECT_EQ(status.spoolRows, 10u);
  EXPECT_EQ(status.spoolCapacity, 10u);
  EXPECT_EQ(status.unspooled, 1u);
  EXPECT_EQ(status.heldInMemory, 1u);

  // Held in memory, it reaches the server with the others.
  std::filesystem::create_directory(dir_.Path() / "none");
  // The scan held in memory is counted apart from the spool, so both counts have to reach 0 before
  // the table is compared.
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0 && status_.Snapshot().heldInMemory == 0; }));
  Rows expected;
  for (int i = 1; i <= 11; ++i) expected.push_back({"till-1", std::to_string(i), "V" + std::to_string(i)});
  EXPECT_EQ(CentralRows(SqliteOdbc((dir_.Path() / "none" / "central.db").string())), expected);
}

TEST_F(Forwarding, WithoutCentralRecordsScansAreOnlyNumberedWhenSomeoneWatches) {
  CentralRecords records(status_, RecordOptions());
  records.Configure(CentralSettings{}, false);
  EXPECT_FALSE(records.Active());
  // No number is given out here, as the first numbered scan below shows by getting 1.
  EXPECT_FALSE(records.Record(Outcome("A")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File(kSpoolFileName))) << "nothing new is written";

  // The same empty settings, but with the second argument true: scans are now numbered, while
  // nothing is stored for sending and central records stay off.
  records.Configure(CentralSettings{}, true);
  EXPECT_EQ(records.Record(Outcome("A"))->sequence, 1);
  EXPECT_EQ(records.Record(Outcome("B"))->sequence, 2);
  EXPECT_EQ(status_.Snapshot().spoolRows, 0u);
  EXPECT_FALSE(status_.Snapshot().centralOn);
}

// A record's key at the server includes a spool value besides station and sequence. That is what
// lets two scans both be till-1 #1 when the spool file was made anew between them.
TEST_F(Forwarding, ASpoolMadeAnewAndAStationRenamedBackLoseNoScan) {
  const std::string database = dir_.File("central.db");
  const auto run = [&](const std::string& station, const std::vector<std::string>& values) {
    CentralSettings settings = Settings(database);
    settings.station = station;
    // Local to the lambda, so each call is a full run: open the spool, scan, send, close. The
    // spool files can be deleted between calls because no CentralRecords is left using them.
    CentralRecords records(status_, RecordOptions());
    records.Configure(settings, false);
    for (const std::string& value : values) records.Record(Outcome(value));
    // Waits for delivery before the run ends; a row left behind would be lost when the spool files
    // are deleted further down.
    EXPECT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; })) << station;
  };
  run("till-1", {"V1", "V2"});
  run("till-2", {"V3"});
  // The station's count survived the time under the other name: V1 and V2 took 1 and 2, so V4 gets
  // 3, while V3 was #1 of till-2.
  run("till-1", {"V4"});
  // The database and its two side files go together, since a log left over would belong to a
  // database that no longer exists. Removing a file that is not there is no error.
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(dir_.File(std::string(kSpoolFileName) + end));
  run("till-1", {"V5"});  // a new spool numbers from 1 again

  data::OdbcBackend server(SqliteOdbc(database));
  // Sorted by value because station and sequence repeat: V1 and V5 are both till-1 #1, and the
  // values follow the order of the scans.
  const Rows rows = server.Execute("SELECT station, sequence, value FROM zqx_scans ORDER BY value");
  EXPECT_EQ(rows, (Rows{{"till-1", "1", "V1"}, {"till-1", "2", "V2"}, {"till-2", "1", "V3"}, {"till-1", "3", "V4"},
                        {"till-1", "1", "V5"}}));
  // One spool value covers the first three runs and a second one the file made anew.
  EXPECT_EQ(server.Execute("SELECT COUNT(DISTINCT spool) FROM zqx_scans"), (Rows{{"2"}}));
  EXPECT_EQ(status_.Snapshot().centralConflicts, 0u);
}

// Restoring an old copy brings back both the spool's identity and its old count, so a number can
// be given out twice under one key. The server's row must then stay as it is, and the new scan
// must not be taken for a repeat and dropped.
TEST_F(Forwarding, ASpoolRestoredFromABackupNumbersAfterTheServersRowsAndKeepsItsConflict) {
  const std::filesystem::path serverDir = dir_.Path() / "server";
  std::filesystem::create_directory(serverDir);
  const std::string database = (serverDir / "central.db").string();
  const std::filesystem::path backup = dir_.Path() / "backup";
  std::filesystem::create_directory(backup);
  const auto spoolFiles = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const char* end : {"", "-wal", "-shm"}) {
      const std::string name = std::string(kSpoolFileName) + end;
      // Deletes the target first, even when the source has no such file: a newer log beside an
      // older database would not match it. copy_file would also throw on a target that exists.
      std::filesystem::remove(to / name);
      if (std::filesystem::exists(from / name)) std::filesystem::copy_file(from / name, to / name);
    }
  };
  const auto run = [&](const std::vector<std::string>& values) {
    CentralRecords records(status_, RecordOptions());
    records.Configure(Settings(database), false);
    for (const std::string& value : values) records.Record(Outcome(value));
    EXPECT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  };
  // The copy is taken when the spool has given out #1. V2 and V3 then become #2 and #3 at the
  // server, and putting the copy back makes #2 the next number again.
  run({"V1"});
  spoolFiles(dir_.Path(), backup);
  run({"V2", "V3"});
  spoolFiles(backup, dir_.Path());

  // The restored spool numbers #2 again while the server is away.
  std::filesystem::rename(serverDir, dir_.Path() / "away");
  CentralRecords records(status_, RecordOptions());
  records.Configure(Settings(database), false);
  // The server cannot be asked while its folder is moved away, so the restored count alone decides
  // and V4 gets the number V2 already has.
  EXPECT_EQ(records.Record(Outcome("V4"))->sequence, 2);
  ASSERT_TRUE(Eventually([&] { return Logged("Central records not sent ("); }));
  std::filesystem::rename(dir_.Path() / "away", serverDir);
  // The key matches but the content differs, V4 against V2, so this counts as a conflict and not
  // as a record already stored.
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().centralConflicts == 1; }));
  EXPECT_TRUE(Logged("Central record in conflict, the server holds another row under its key: ours till-1 #2 "));
  EXPECT_TRUE(Logged(" = V4 [notfound, 錯誤, 3 ms]; the server's till-1 #2 "));
  EXPECT_TRUE(Logged(" = V2 [notfound, 錯誤, 3 ms]; ours is kept in the spool and sent again at the next start"));
  // The row left is V4. It has not reached the table, so the spool is the one place that still
  // holds it.
  EXPECT_EQ(status_.Snapshot().spoolRows, 1u);
  // Once the server was reached the station numbers after its rows.
  EXPECT_EQ(records.Record(Outcome("V5"))->sequence, 4);
  // Four rows are V1, V2, V3 and V5: the server's highest number was 3, so V5 went in as #4, and
  // V4 is not among them.
  ASSERT_TRUE(Eventually([&] { return CentralRows(SqliteOdbc(database)).size() == 4; }));
  EXPECT_EQ(CentralRows(SqliteOdbc(database)),
            (Rows{{"till-1", "1", "V1"}, {"till-1", "2", "V2"}, {"till-1", "3", "V3"}, {"till-1", "4", "V5"}}));

  // The conflict goes again at the next connect, and is kept again.
  {
    // Empties the log so that the lines awaited next can come from the second connect alone; the
    // earlier conflict left the same words there.
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }
  records.Configure(Settings(database), false);
  ASSERT_TRUE(Eventually([&] { return Logged("the server's till-1 #2 "); }));
  EXPECT_TRUE(Logged("Central records: 1 set aside before are sent again"));
  // Still 1 after the second try: the same record in conflict is not counted twice.
  EXPECT_EQ(status_.Snapshot().centralConflicts, 1u);
  // Opens the spool file a second time beside the running records and finds V4 still stored on
  // disk.
  EXPECT_EQ(ScanSpool(dir_.File(kSpoolFileName)).Rows(), 1u);
}

TEST_F(Forwarding, ARecordSetAsideGoesAgainAtTheNextConnect) {
  const std::string database = CentralWithTrigger(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON zqx_scans WHEN NEW.value LIKE 'BAD%' "
      "BEGIN SELECT RAISE(ABORT, 'no BAD values here'); END");
  const std::string odbc = SqliteOdbc(database);
  CentralRecords records(status_, RecordOptions());
  records.Configure(Settings(database), false);
  for (const char* value : {"V1", "BAD2", "V3"}) records.Record(Outcome(value));
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolSetAside == 1; }));
  data::OdbcBackend(odbc).Execute("DROP TRIGGER refuse_bad");
  // Configure counts as a new connect even when nothing in the settings changed. Until then BAD2
  // stays aside, although the server would now take it.
  records.Configure(Settings(database), false);  // 連線 with the same settings
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  EXPECT_EQ(CentralRows(odbc), (Rows{{"till-1", "1", "V1"}, {"till-1", "2", "BAD2"}, {"till-1", "3", "V3"}}));
  EXPECT_TRUE(Logged("Central records: 1 set aside before are sent again"));
}

TEST(ScanRecordText, CarriesTheTimeWithItsZoneAndTheResultsName) {
  ScanOutcome outcome;
  outcome.value = codepage::Utf8ToNarrow("蘋果");
  outcome.result = ScanOutcome::Result::Failed;
  outcome.time.tm_year = 126;
  outcome.time.tm_mon = 11;
  outcome.time.tm_mday = 16;
  outcome.time.tm_hour = 9;
  outcome.time.tm_min = 30;
  outcome.time.tm_sec = 5;
  // -1 leaves it to the C library to work out whether daylight saving applies at that time.
  outcome.time.tm_isdst = -1;
  const ScanRecord record = MakeScanRecord(outcome, "s", 7);
  EXPECT_EQ(record.value, "蘋果");
  EXPECT_EQ(record.result, "failed");
  // The first 23 characters are the date, the time and the milliseconds, with the 7 passed in
  // padded to .007; the zone follows from there.
  EXPECT_EQ(record.time.substr(0, 23), "2026-12-16T09:30:05.007");
  const long offset = UtcOffsetSeconds(outcome.time);
  char zone[32];
  // Hours and minutes come from the absolute offset, with the sign in front: 19800 seconds give
  // +05:30 and -12600 give -03:30.
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 3600,
                std::labs(offset) % 3600 / 60);
  EXPECT_EQ(record.time.substr(23), zone);
}

}  // namespace
}  // namespace zqx
