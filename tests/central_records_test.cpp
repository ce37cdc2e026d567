// Central scan records: the spool file (numbering, keeping, its bound), the
// central table on a SQLite database reached through the SQLite ODBC driver,
// and the forwarder between them while the server comes and goes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/CentralRecords.h"
#include "app/CentralTable.h"
#include "app/ScanSpool.h"
#include "lookup/data/OdbcBackend.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/ZoneTime.h"
#include "support/Eventually.h"
#include "support/OdbcFilePath.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// Builds a record with fixed time, result, answer and milliseconds, so tests differ in value and
// station alone. The sequence starts at 0 because ScanSpool::Add writes the real number into the
// record it is given; tests without a spool set it by hand.
ScanRecord Scan(const std::string& value, const std::string& station = "till-1") {
  return {station, 0, "2026-12-16T09:30:05.123+08:00", value, "found", "正確", 12};
}

// Polls until done() holds, with a limit far above any normal wait.
using test::Eventually;

// The connection string of a SQLite database through the SQLite ODBC driver.
std::string SqliteOdbc(const std::string& path) { return "Driver=SQLite3;Database=" + test::OdbcFilePath(path); }

// The central table as the server holds it: station, sequence, value.
Rows CentralRows(const std::string& odbc, const std::string& table = "zqx_scans") {
  // Each call opens its own backend, so the rows come from what is stored in the database and not
  // from work still pending on a forwarder's connection.
  data::OdbcBackend server(odbc);
  // Sorting by the key gives one fixed order to compare with, whatever order the rows went in.
  // QuoteName is needed because one test uses a table name with quoting characters in it.
  return server.Execute("SELECT station, sequence, value FROM " + server.QuoteName(table) +
                        " ORDER BY station, sequence");
}

// Numbers run separately per station: adding a, b, a gives a #1, b #1, a #2. The fourth record
// takes a #3 without leaving a row, which is what the last check builds on.
TEST(ScanSpool, NumbersEachStationOnAndKeepsItsNumbersAcrossAReopen) {
  TempDir dir;
  const std::string path = dir.File("spool.db");
  {
    // The block closes the first spool before the file is opened again, so the later counts and
    // numbers must come from the file and not from memory.
    ScanSpool spool(path);
    for (const char* station : {"a", "b", "a"}) {
      ScanRecord record = Scan("x", station);
      EXPECT_TRUE(spool.Add(record, true, 1000).kept);
    }
    ScanRecord numberedOnly = Scan("y", "a");
    // With false as the second argument the number is used up but no row is written: the sequence
    // becomes 3 while Rows() stays at 3 from the three kept records.
    EXPECT_FALSE(spool.Add(numberedOnly, false, 2000).kept);
    EXPECT_EQ(numberedOnly.sequence, 3);
    EXPECT_EQ(spool.Rows(), 3u);
  }
  ScanSpool reopened(path);
  EXPECT_EQ(reopened.Rows(), 3u);
  // The third argument of Add is the time the record was made. The kept rows carry 1000; the 2000
  // belongs to the record that was only numbered, so it leaves no trace here.
  EXPECT_EQ(reopened.OldestMadeMs(), 1000);
  const std::vector<SpooledRecord> oldest = reopened.Oldest(10);
  ASSERT_EQ(oldest.size(), 3u);
  std::vector<std::pair<std::string, std::int64_t>> keys;
  for (const SpooledRecord& spooled : oldest) keys.emplace_back(spooled.record.station, spooled.record.sequence);
  // Oldest returns rows in the order they were added across stations, not grouped by station, and
  // returns fewer than asked for when fewer are held.
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::int64_t>>{{"a", 1}, {"b", 1}, {"a", 2}}));
  EXPECT_EQ(oldest[0].record.answer, "正確");
  EXPECT_EQ(oldest[0].record.answerMs, 12);

  // Rows are removed by spool id and not by sequence, since a and b both have a #1. What stays is
  // a #2.
  reopened.Remove({oldest[0].id, oldest[1].id});
  EXPECT_EQ(reopened.Rows(), 1u);
  ScanRecord next = Scan("z", "a");
  reopened.Add(next, true, 3000);
  // The spool now holds a #2 alone, yet the next number is 4, because #3 went to the record that
  // was only numbered. Numbering therefore cannot be worked out from the rows still present.
  EXPECT_EQ(next.sequence, 4) << "a number removed from the spool is never handed out again";
}

// With a bound of 2, the third record is turned away by kept == false and not by an exception, and
// the two rows already there stay.
TEST(ScanSpool, AFullSpoolNumbersButKeepsNoMore) {
  TempDir dir;
  ScanSpool spool(dir.File("spool.db"), 2);
  std::vector<bool> kept;
  for (int i = 0; i < 3; ++i) {
    ScanRecord record = Scan(std::to_string(i));
    kept.push_back(spool.Add(record, true, i).kept);
    // The number moves on even for the record that is not kept (i = 2 gets 3), so a scan lost to a
    // full spool can still be named by station and number.
    EXPECT_EQ(record.sequence, i + 1);
  }
  EXPECT_EQ(kept, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(spool.Rows(), 2u);
}

TEST(ScanSpool, ItsWriteAheadLogIsCutBackOnceTheRowsHaveGone) {
  TempDir dir;
  const std::string path = dir.File("spool.db");
  ScanSpool spool(path);
  // The values come to 200 x 200 = 40,000 bytes. SQLite's write-ahead log holds whole changed
  // pages and not just the new bytes, so it grows well past that.
  for (int i = 0; i < 200; ++i) {
    ScanRecord record = Scan(std::string(200, 'x'));
    spool.Add(record, true, i);
  }
  // Checks first that the log really grew beyond 102,400 bytes; without this the zero at the end
  // would prove nothing.
  EXPECT_GT(std::filesystem::file_size(path + "-wal"), 100u * 1024u);
  // Sent in two batches: the log is cut back once the last row has gone.
  for (std::size_t batch : {150, 150}) {
    // The first pass takes 150 rows and leaves 50; the second asks for 150 again and gets those
    // 50, which empties the spool.
    std::vector<std::int64_t> ids;
    for (const SpooledRecord& spooled : spool.Oldest(batch)) ids.push_back(spooled.id);
    spool.Remove(ids);
  }
  EXPECT_EQ(spool.Rows(), 0u);
  // The spool is still open here, and file_size throws for a missing file, so a size of 0 means
  // the log was truncated in place and not deleted by a close.
  EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
}

TEST(ScanSpool, AFileThatCannotBeOpenedIsNamed) {
  TempDir dir;
  // SQLite can create a database file but not the folder it lies in, so a path under a folder that
  // does not exist makes the open fail.
  const std::string path = dir.File("missing/spool.db");
  try {
    ScanSpool spool(path);
    FAIL() << "opened";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

// The key decides what counts as the same record: InsertCentralRecord returns true when it stores
// a row and false when the key is already there.
TEST(CentralTable, IsMadeWithAUniqueKeyAndTakesEachRecordOnce) {
  TempDir dir;
  const std::string odbc = SqliteOdbc(dir.File("central.db"));
  data::OdbcBackend server(odbc);
  // A name that would end the quoting if it were not doubled.
  const std::string table = "scans` ]x";
  EnsureCentralTable(server, table);
  EnsureCentralTable(server, table);  // already there: left as it is
  // The value holds a quote and a whole SQL statement. It must come back character for character,
  // which fails if the value is pasted unescaped into the INSERT.
  ScanRecord record = Scan("O'Brien'); DROP TABLE x; --");
  record.sequence = 1;
  EXPECT_TRUE(InsertCentralRecord(server, table, record));
  // A duplicate key comes back as false and not as an exception, so a sender can treat the record
  // as stored and drop it from its spool.
  EXPECT_FALSE(InsertCentralRecord(server, table, record)) << "sent again after a lost confirmation";
  // The same content under a new number is a new record: two equal scans in a row must both be
  // stored.
  record.sequence = 2;
  EXPECT_TRUE(InsertCentralRecord(server, table, record));
  EXPECT_EQ(CentralRows(odbc, table),
            (Rows{{"till-1", "1", "O'Brien'); DROP TABLE x; --"}, {"till-1", "2", "O'Brien'); DROP TABLE x; --"}}));
  const Rows all = server.Execute("SELECT time, result, answer, answer_ms FROM " + server.QuoteName(table) +
                                  " WHERE sequence = 1");
  EXPECT_EQ(all, (Rows{{"2026-12-16T09:30:05.123+08:00", "found", "正確", "12"}}));
}

// Insert failures fall into three kinds: false for a duplicate, RecordRefused for a record the
// server will not take, and Error for anything else. A table that lacks the columns must give the
// third.
TEST(CentralTable, AnotherFailureIsNotTakenForADuplicate) {
  TempDir dir;
  const std::string odbc = SqliteOdbc(dir.File("central.db"));
  data::OdbcBackend server(odbc);
  server.Execute("CREATE TABLE zqx_scans (station TEXT)");  // made by hand, without the columns
  ScanRecord record = Scan("A1");
  record.sequence = 1;
  try {
    // Returning at all is the failure here, whether with true or false, so the result is not
    // looked at.
    InsertCentralRecord(server, "zqx_scans", record);
    ADD_FAILURE() << "a table without the columns took the record";
  } catch (const RecordRefused&) {
    ADD_FAILURE() << "the table refuses every record, not this one";
  } catch (const Error&) {
  }
}

// A bridge's records: the main thread numbers scans, the forwarder sends.
class Forwarding : public ::testing::Test {
 protected:
  // Each CentralRecords built in a test gets the same spool path, so building a second one after
  // the first has gone plays a restart on the same spool. The short retry waits let a returning
  // server be noticed within a fraction of a second.
  CentralRecords::Options RecordOptions(std::uint64_t capacity = ScanSpool::kDefaultCapacity) {
    CentralRecords::Options options;
    options.spoolPath = dir_.File(kSpoolFileName);
    options.capacity = capacity;
    options.firstRetry = 50ms;
    options.lastRetry = 200ms;
    // The lines may come from the forwarder while the test reads them, hence the lock. The
    // function captures the fixture, so the CentralRecords using it must end first; they are
    // locals of the test bodies, which sees to that.
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(line);
    };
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
    // The answer goes in as code page text, while the tests expect UTF-8 in the record, so the
    // conversion on the way is covered too.
    outcome.answer = codepage::Utf8ToNarrow("錯誤");
    outcome.answerMs = 3;
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 with day 16 mean 2026-12-16.
    outcome.time.tm_year = 126;
    outcome.time.tm_mday = 16;
    outcome.time.tm_mon = 11;
    return outcome;
  }
  // A central database whose table has the given trigger; its path.
  std::string CentralWithTrigger(const std::string& trigger) {
    const std::string database = dir_.File("central.db");
    data::OdbcBackend server(SqliteOdbc(database));
    // The table has to exist before a trigger can be put on it. The forwarder later finds the
    // table there and leaves it, trigger included.
    EnsureCentralTable(server, "zqx_scans");
    server.Execute(trigger);
    return database;
  }
  std::vector<std::string> Log() {
    // Returns a copy made under the lock, so Logged can search the lines without holding up a
    // thread that wants to add one.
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
    // The number comes back at once although the database cannot be opened: numbering does not
    // wait for the server.
    const std::optional<ScanRecord> record = records.Record(Outcome("V" + std::to_string(i)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sequence, i);
    EXPECT_EQ(record->result, "notfound");
    EXPECT_EQ(record->answer, "錯誤");
  }
  // Waits for a failed attempt to be reported. Before that, centralUp could be false merely
  // because nothing had been tried yet.
  ASSERT_TRUE(Eventually([&] { return Logged("Central records not sent ("); }));
  EXPECT_EQ(status_.Snapshot().spoolRows, 5u);
  EXPECT_FALSE(status_.Snapshot().centralUp);
  EXPECT_TRUE(status_.Snapshot().oldestSpooled);

  // Creating the folder brings the server back: SQLite makes the database file itself, and the
  // next retry finds it.
  std::filesystem::create_directory(serverDir);
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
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
    // The scope of this object is one run of the bridge. Its end closes the spool with BAD2 still
    // in it for the second run below.
    CentralRecords records(status_, RecordOptions());
    records.Configure(Settings(database), false);
    for (const char* value : {"V1", "BAD2", "V3"}) records.Record(Outcome(value));
    ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolSetAside == 1; }));
    EXPECT_EQ(CentralRows(odbc), (Rows{{"till-1", "1", "V1"}, {"till-1", "3", "V3"}}));
    // A record set aside still counts as a spool row, so spoolRows reaches 0 only once it too has
    // been delivered.
    EXPECT_EQ(status_.Snapshot().spoolRows, 1u);
    EXPECT_TRUE(Logged("no BAD values here"));
    EXPECT_TRUE(Logged("): till-1 #2 = BAD2; it is sent again at the next start"));
    // It holds up nothing behind it.
    records.Record(Outcome("V4"));
    ASSERT_TRUE(Eventually([&] { return CentralRows(odbc).size() == 3; }));
  }
  // Once the server takes it, the next start sends it.
  data::OdbcBackend(odbc).Execute("DROP TRIGGER refuse_bad");
  CentralRecords records(status_, RecordOptions());
  records.Configure(Settings(database), false);
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  // BAD2 arrives last but keeps the #2 it got when scanned, so it fills the gap between V1 and V3.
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
  ASSERT_TRUE(Eventually([&] { return Logged("closed for the night"); }));
  EXPECT_TRUE(Logged("Central records not sent ("));
  EXPECT_EQ(status_.Snapshot().spoolRows, 3u);
  // This trigger has no WHEN clause, so no insert succeeds. That reads as a trouble of the server
  // and not of one record, and the records keep their places in the queue.
  EXPECT_EQ(status_.Snapshot().spoolSetAside, 0u) << "none is set aside while none goes in";

  data::OdbcBackend(odbc).Execute("DROP TRIGGER closed");
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  EXPECT_EQ(CentralRows(odbc), (Rows{{"till-1", "1", "V1"}, {"till-1", "2", "V2"}, {"till-1", "3", "V3"}}));
}

TEST_F(Forwarding, AFullSpoolNamesEachScanItCannotKeep) {
  CentralRecords records(status_, RecordOptions(10));
  // The folder is not there yet, so nothing can leave the spool while the eleven scans are made
  // and the counts below are exact.
  records.Configure(Settings((dir_.Path() / "none" / "central.db").string()), false);
  for (int i = 1; i <= 11; ++i) ASSERT_TRUE(records.Record(Outcome("V" + std::to_string(i))));
  EXPECT_TRUE(Logged("the spool is nearly full (9 of 10"));
  EXPECT_TRUE(Logged("the spool is full (10 records): till-1 #11 = V11"));
  // One snapshot for the four checks, so that the counts belong to the same moment.
  const StatusSnapshot status = status_.Snapshot();
  EXPECT_EQ(status.spoolRows, 10u);
  EXPECT_EQ(status.spoolCapacity, 10u);
  EXPECT_EQ(status.unspooled, 1u);
  EXPECT_EQ(status.heldInMemory, 1u);

  // Held in memory, it reaches the server with the others.
  std::filesystem::create_directory(dir_.Path() / "none");
  // Both counts must reach 0: the spool can be empty while the eleventh scan, which lives in
  // memory, is still to be sent.
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0 && status_.Snapshot().heldInMemory == 0; }));
  Rows expected;
  for (int i = 1; i <= 11; ++i) expected.push_back({"till-1", std::to_string(i), "V" + std::to_string(i)});
  EXPECT_EQ(CentralRows(SqliteOdbc((dir_.Path() / "none" / "central.db").string())), expected);
}

TEST_F(Forwarding, WithoutCentralRecordsScansAreOnlyNumberedWhenSomeoneWatches) {
  CentralRecords records(status_, RecordOptions());
  records.Configure(CentralSettings{}, false);
  EXPECT_FALSE(records.Active());
  // With no central settings and nobody watching, Record returns an empty optional and takes no
  // number, which is why the next A, made with the watching flag set, gets 1.
  EXPECT_FALSE(records.Record(Outcome("A")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File(kSpoolFileName))) << "nothing new is written";

  records.Configure(CentralSettings{}, true);
  EXPECT_EQ(records.Record(Outcome("A"))->sequence, 1);
  EXPECT_EQ(records.Record(Outcome("B"))->sequence, 2);
  EXPECT_EQ(status_.Snapshot().spoolRows, 0u);
  EXPECT_FALSE(status_.Snapshot().centralOn);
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
  outcome.time.tm_isdst = -1;
  const ScanRecord record = MakeScanRecord(outcome, "s", 7);
  EXPECT_EQ(record.value, "蘋果");
  EXPECT_EQ(record.result, "failed");
  EXPECT_EQ(record.time.substr(0, 23), "2026-12-16T09:30:05.007");
  // The zone part depends on the machine running the test, so the expected text is computed from
  // its UTC offset and not written out.
  const long offset = UtcOffsetSeconds(outcome.time);
  char zone[32];
  // The sign is printed apart and the rest taken from the absolute value: 28800 seconds give
  // +08:00, and -12600 give -03:30, where plain division would put a minus into both parts.
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 3600,
                std::labs(offset) % 3600 / 60);
  EXPECT_EQ(record.time.substr(23), zone);
}

}  // namespace
}  // namespace zqx
