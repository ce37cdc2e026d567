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

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Rows = std::vector<std::vector<std::string>>;

ScanRecord Scan(const std::string& value, const std::string& station = "till-1") {
  return {station, 0, "2026-12-16T09:30:05.123+08:00", value, "found", "正確", 12, ""};
}

// Polls until done() holds, with a limit far above any normal wait.
using test::Eventually;

// The connection string of a SQLite database through the SQLite ODBC driver.
std::string SqliteOdbc(const std::string& path) { return "Driver=SQLite3;Database=" + test::OdbcFilePath(path); }

// The central table as the server holds it: station, sequence, value.
Rows CentralRows(const std::string& odbc, const std::string& table = "zqx_scans") {
  data::OdbcBackend server(odbc);
  return server.Execute("SELECT station, sequence, value FROM " + server.QuoteName(table) +
                        " ORDER BY station, sequence");
}

TEST(ScanSpool, NumbersEachStationOnAndKeepsItsNumbersAcrossAReopen) {
  TempDir dir;
  const std::string path = dir.File("spool.db");
  {
    ScanSpool spool(path);
    for (const char* station : {"a", "b", "a"}) {
      ScanRecord record = Scan("x", station);
      EXPECT_TRUE(spool.Add(record, true, 1000).kept);
    }
    ScanRecord numberedOnly = Scan("y", "a");
    EXPECT_FALSE(spool.Add(numberedOnly, false, 2000).kept);
    EXPECT_EQ(numberedOnly.sequence, 3);
    EXPECT_EQ(spool.Rows(), 3u);
  }
  ScanSpool reopened(path);
  EXPECT_EQ(reopened.Rows(), 3u);
  EXPECT_EQ(reopened.OldestMadeMs(), 1000);
  const std::vector<SpooledRecord> oldest = reopened.Oldest(10);
  ASSERT_EQ(oldest.size(), 3u);
  std::vector<std::pair<std::string, std::int64_t>> keys;
  for (const SpooledRecord& spooled : oldest) keys.emplace_back(spooled.record.station, spooled.record.sequence);
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::int64_t>>{{"a", 1}, {"b", 1}, {"a", 2}}));
  EXPECT_EQ(oldest[0].record.answer, "正確");
  EXPECT_EQ(oldest[0].record.answerMs, 12);

  reopened.Remove({oldest[0].id, oldest[1].id});
  EXPECT_EQ(reopened.Rows(), 1u);
  ScanRecord next = Scan("z", "a");
  reopened.Add(next, true, 3000);
  EXPECT_EQ(next.sequence, 4) << "a number removed from the spool is never handed out again";
}

TEST(ScanSpool, AFullSpoolNumbersButKeepsNoMore) {
  TempDir dir;
  ScanSpool spool(dir.File("spool.db"), 2);
  std::vector<bool> kept;
  for (int i = 0; i < 3; ++i) {
    ScanRecord record = Scan(std::to_string(i));
    kept.push_back(spool.Add(record, true, i).kept);
    EXPECT_EQ(record.sequence, i + 1);
  }
  EXPECT_EQ(kept, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(spool.Rows(), 2u);
}

TEST(ScanSpool, ItsWriteAheadLogIsCutBackOnceTheRowsHaveGone) {
  TempDir dir;
  const std::string path = dir.File("spool.db");
  ScanSpool spool(path);
  for (int i = 0; i < 200; ++i) {
    ScanRecord record = Scan(std::string(200, 'x'));
    spool.Add(record, true, i);
  }
  EXPECT_GT(std::filesystem::file_size(path + "-wal"), 100u * 1024u);
  // Sent in two batches: the log is cut back once the last row has gone.
  for (std::size_t batch : {150, 150}) {
    std::vector<std::int64_t> ids;
    for (const SpooledRecord& spooled : spool.Oldest(batch)) ids.push_back(spooled.id);
    spool.Remove(ids);
  }
  EXPECT_EQ(spool.Rows(), 0u);
  EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
}

TEST(ScanSpool, AFileThatCannotBeOpenedIsNamed) {
  TempDir dir;
  const std::string path = dir.File("missing/spool.db");
  try {
    ScanSpool spool(path);
    FAIL() << "opened";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

TEST(CentralTable, IsMadeWithAUniqueKeyAndTakesEachRecordOnce) {
  TempDir dir;
  const std::string odbc = SqliteOdbc(dir.File("central.db"));
  data::OdbcBackend server(odbc);
  // A name that would end the quoting if it were not doubled.
  const std::string table = "scans` ]x";
  const CentralKey key = EnsureCentralTable(server, table);
  EXPECT_EQ(EnsureCentralTable(server, table).columns, key.columns) << "already there: left as it is";
  EXPECT_EQ(key.columns, (std::vector<std::string>{"station", "spool", "sequence"}));
  ScanRecord record = Scan("O'Brien'); DROP TABLE x; --");
  record.sequence = 1;
  record.spool = "s1";
  EXPECT_EQ(InsertCentralRecord(server, table, key, record).delivery, Delivery::Stored);
  EXPECT_EQ(InsertCentralRecord(server, table, key, record).delivery, Delivery::HeldAlready)
      << "sent again after a lost confirmation";
  record.sequence = 2;
  EXPECT_EQ(InsertCentralRecord(server, table, key, record).delivery, Delivery::Stored);
  record.spool = "s2";
  EXPECT_EQ(InsertCentralRecord(server, table, key, record).delivery, Delivery::Stored)
      << "another spool's number 2 is another scan";
  EXPECT_EQ(CentralRows(odbc, table),
            (Rows{{"till-1", "1", "O'Brien'); DROP TABLE x; --"},
                  {"till-1", "2", "O'Brien'); DROP TABLE x; --"},
                  {"till-1", "2", "O'Brien'); DROP TABLE x; --"}}));
  const Rows all = server.Execute("SELECT spool, time, result, answer, answer_ms FROM " + server.QuoteName(table) +
                                  " WHERE sequence = 1");
  EXPECT_EQ(all, (Rows{{"s1", "2026-12-16T09:30:05.123+08:00", "found", "正確", "12"}}));
}

TEST(CentralTable, AKeyHeldWithOtherContentsIsAConflictWithTheServersRow) {
  TempDir dir;
  data::OdbcBackend server(SqliteOdbc(dir.File("central.db")));
  const CentralKey key = EnsureCentralTable(server, "zqx_scans");
  ScanRecord held = Scan("A1");
  held.sequence = 7;
  held.spool = "s1";
  ASSERT_EQ(InsertCentralRecord(server, "zqx_scans", key, held).delivery, Delivery::Stored);
  struct Case {
    const char* name;
    std::function<void(ScanRecord&)> change;
  };
  const Case cases[] = {
      {"another value", [](ScanRecord& r) { r.value = "B2"; }},
      {"another time", [](ScanRecord& r) { r.time = "2026-12-16T09:30:06.123+08:00"; }},
      {"another result", [](ScanRecord& r) { r.result = "notfound"; }},
      {"another answer", [](ScanRecord& r) { r.answer = "錯誤"; }},
      {"another answer time", [](ScanRecord& r) { r.answerMs = 13; }},
  };
  for (const Case& c : cases) {
    ScanRecord ours = held;
    c.change(ours);
    const Sent sent = InsertCentralRecord(server, "zqx_scans", key, ours);
    EXPECT_EQ(sent.delivery, Delivery::Conflict) << c.name;
    EXPECT_EQ(sent.held.value, "A1") << c.name;
    EXPECT_EQ(sent.held.sequence, 7) << c.name;
    EXPECT_EQ(sent.held.spool, "s1") << c.name;
    EXPECT_EQ(sent.held.answer, "正確") << c.name;
  }
  EXPECT_EQ(server.Execute("SELECT COUNT(*) FROM zqx_scans"), (Rows{{"1"}}));
}

// A table found on the server, as an administrator or an earlier version made it.
TEST(CentralTable, IsCheckedBeforeAnyRecordIsSent) {
  const std::string all = "station TEXT NOT NULL, sequence BIGINT NOT NULL, time TEXT NOT NULL, "
                          "value TEXT NOT NULL, result TEXT NOT NULL, answer TEXT NOT NULL, answer_ms BIGINT NOT NULL";
  struct Case {
    const char* name;
    std::string made;
    std::vector<std::string> key;  // empty: unusable
    const char* says;              // for an unusable table: part of the message
  };
  const Case cases[] = {
      {"an earlier version's table: the spool column is added",
       "CREATE TABLE zqx_scans (" + all + ", UNIQUE (station, sequence))", {"station", "sequence"}, ""},
      {"a unique index of the key's columns in another order",
       "CREATE TABLE zqx_scans (" + all + ", spool TEXT NOT NULL DEFAULT '');"
       "CREATE UNIQUE INDEX k ON zqx_scans (sequence, spool, station)", {"sequence", "spool", "station"}, ""},
      {"two keys: the strictest one finds a clash",
       "CREATE TABLE zqx_scans (" + all + ", spool TEXT, UNIQUE (station, spool, sequence), "
       "UNIQUE (station, sequence))", {"station", "sequence"}, ""},
      {"no unique key", "CREATE TABLE zqx_scans (" + all + ")", {},
       "no unique key on (station, spool, sequence), so a record sent again after a lost confirmation would be "
       "stored twice: add one, e.g. CREATE UNIQUE INDEX zqx_scans_key ON zqx_scans (station, spool, sequence)"},
      {"a key that lets one scan in twice", "CREATE TABLE zqx_scans (" + all + ", UNIQUE (station, sequence, time))",
       {}, "no unique key on (station, spool, sequence)"},
      {"a key that leaves the station out", "CREATE TABLE zqx_scans (" + all + ", UNIQUE (sequence))", {},
       "no unique key on (station, spool, sequence)"},
      {"columns missing", "CREATE TABLE zqx_scans (station TEXT, sequence BIGINT, UNIQUE (station, sequence))", {},
       "has no column time, value, result, answer, answer_ms: add them"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    data::OdbcBackend server(SqliteOdbc(dir.File("central.db")));
    std::string made = c.made;
    for (std::size_t end; (end = made.find(';')) != std::string::npos; made.erase(0, end + 1)) {
      server.Execute(made.substr(0, end));
    }
    server.Execute(made);
    if (c.key.empty()) {
      try {
        EnsureCentralTable(server, "zqx_scans");
        ADD_FAILURE() << c.name << ": taken";
      } catch (const TableUnusable& error) {
        EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << c.name << ": " << error.what();
      }
      continue;
    }
    std::vector<std::string> key = EnsureCentralTable(server, "zqx_scans").columns;
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(server.Execute("SELECT COUNT(spool) FROM zqx_scans"), (Rows{{"0"}})) << c.name;
  }
}

TEST(CentralTable, AnEarlierVersionsRowsKeepTheirPlaceAndTheirKey) {
  TempDir dir;
  const std::string odbc = SqliteOdbc(dir.File("central.db"));
  data::OdbcBackend server(odbc);
  server.Execute("CREATE TABLE zqx_scans (station VARCHAR(128) NOT NULL, sequence BIGINT NOT NULL, "
                 "time VARCHAR(40) NOT NULL, value VARCHAR(4000) NOT NULL, result VARCHAR(16) NOT NULL, "
                 "answer VARCHAR(4000) NOT NULL, answer_ms BIGINT NOT NULL, UNIQUE (station, sequence))");
  ScanRecord before = Scan("A1");
  before.sequence = 1;
  server.Execute("INSERT INTO zqx_scans VALUES ('till-1', 1, ?, 'A1', 'found', '正確', 12)", {before.time});
  const CentralKey key = EnsureCentralTable(server, "zqx_scans");
  EXPECT_FALSE(key.HasSpool());
  EXPECT_EQ(server.Execute("SELECT station, spool, sequence, value FROM zqx_scans"),
            (Rows{{"till-1", "", "1", "A1"}}));
  // Sent before the change and sent again from its spool after it: the same scan.
  before.spool = "s1";
  EXPECT_EQ(InsertCentralRecord(server, "zqx_scans", key, before).delivery, Delivery::HeldAlready);
  // The next spool's number 1 clashes under the old key: a conflict, not a loss.
  ScanRecord next = Scan("B1");
  next.sequence = 1;
  next.spool = "s2";
  EXPECT_EQ(InsertCentralRecord(server, "zqx_scans", key, next).delivery, Delivery::Conflict);
  EXPECT_EQ(LastCentralSequence(server, "zqx_scans", key, "till-1", "s2"), 1)
      << "under the old key a new spool numbers after every row of its station";
}

TEST(CentralTable, AnotherFailureIsNotTakenForADuplicate) {
  TempDir dir;
  const std::string odbc = SqliteOdbc(dir.File("central.db"));
  data::OdbcBackend server(odbc);
  server.Execute("CREATE TABLE zqx_scans (station TEXT)");  // made by hand, without the columns
  ScanRecord record = Scan("A1");
  record.sequence = 1;
  try {
    InsertCentralRecord(server, "zqx_scans", CentralKey{{"station", "spool", "sequence"}}, record);
    ADD_FAILURE() << "a table without the columns took the record";
  } catch (const RecordRefused&) {
    ADD_FAILURE() << "the table refuses every record, not this one";
  } catch (const Error&) {
  }
}

// A bridge's records: the main thread numbers scans, the forwarder sends.
class Forwarding : public ::testing::Test {
 protected:
  CentralRecords::Options RecordOptions(std::uint64_t capacity = ScanSpool::kDefaultCapacity) {
    CentralRecords::Options options;
    options.spoolPath = dir_.File(kSpoolFileName);
    options.capacity = capacity;
    options.firstRetry = 50ms;
    options.lastRetry = 200ms;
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
    outcome.answer = codepage::Utf8ToNarrow("錯誤");
    outcome.answerMs = 3;
    outcome.time.tm_year = 126;
    outcome.time.tm_mday = 16;
    outcome.time.tm_mon = 11;
    return outcome;
  }
  // A central database whose table has the given trigger; its path.
  std::string CentralWithTrigger(const std::string& trigger) {
    const std::string database = dir_.File("central.db");
    data::OdbcBackend server(SqliteOdbc(database));
    EnsureCentralTable(server, "zqx_scans");
    server.Execute(trigger);
    return database;
  }
  std::vector<std::string> Log() {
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
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sequence, i);
    EXPECT_EQ(record->result, "notfound");
    EXPECT_EQ(record->answer, "錯誤");
  }
  ASSERT_TRUE(Eventually([&] { return Logged("Central records not sent ("); }));
  EXPECT_EQ(status_.Snapshot().spoolRows, 5u);
  EXPECT_FALSE(status_.Snapshot().centralUp);
  EXPECT_TRUE(status_.Snapshot().oldestSpooled);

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
    CentralRecords records(status_, RecordOptions());
    records.Configure(Settings(database), false);
    for (const char* value : {"V1", "BAD2", "V3"}) records.Record(Outcome(value));
    ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolSetAside == 1; }));
    EXPECT_EQ(CentralRows(odbc), (Rows{{"till-1", "1", "V1"}, {"till-1", "3", "V3"}}));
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
  EXPECT_EQ(status_.Snapshot().spoolSetAside, 0u) << "none is set aside while none goes in";

  data::OdbcBackend(odbc).Execute("DROP TRIGGER closed");
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  EXPECT_EQ(CentralRows(odbc), (Rows{{"till-1", "1", "V1"}, {"till-1", "2", "V2"}, {"till-1", "3", "V3"}}));
}

TEST_F(Forwarding, AFullSpoolNamesEachScanItCannotKeep) {
  CentralRecords records(status_, RecordOptions(10));
  records.Configure(Settings((dir_.Path() / "none" / "central.db").string()), false);
  for (int i = 1; i <= 11; ++i) ASSERT_TRUE(records.Record(Outcome("V" + std::to_string(i))));
  EXPECT_TRUE(Logged("the spool is nearly full (9 of 10"));
  EXPECT_TRUE(Logged("the spool is full (10 records): till-1 #11 = V11"));
  const StatusSnapshot status = status_.Snapshot();
  EXPECT_EQ(status.spoolRows, 10u);
  EXPECT_EQ(status.spoolCapacity, 10u);
  EXPECT_EQ(status.unspooled, 1u);
  EXPECT_EQ(status.heldInMemory, 1u);

  // Held in memory, it reaches the server with the others.
  std::filesystem::create_directory(dir_.Path() / "none");
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0 && status_.Snapshot().heldInMemory == 0; }));
  Rows expected;
  for (int i = 1; i <= 11; ++i) expected.push_back({"till-1", std::to_string(i), "V" + std::to_string(i)});
  EXPECT_EQ(CentralRows(SqliteOdbc((dir_.Path() / "none" / "central.db").string())), expected);
}

TEST_F(Forwarding, WithoutCentralRecordsScansAreOnlyNumberedWhenSomeoneWatches) {
  CentralRecords records(status_, RecordOptions());
  records.Configure(CentralSettings{}, false);
  EXPECT_FALSE(records.Active());
  EXPECT_FALSE(records.Record(Outcome("A")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File(kSpoolFileName))) << "nothing new is written";

  records.Configure(CentralSettings{}, true);
  EXPECT_EQ(records.Record(Outcome("A"))->sequence, 1);
  EXPECT_EQ(records.Record(Outcome("B"))->sequence, 2);
  EXPECT_EQ(status_.Snapshot().spoolRows, 0u);
  EXPECT_FALSE(status_.Snapshot().centralOn);
}

TEST_F(Forwarding, ASpoolMadeAnewAndAStationRenamedBackLoseNoScan) {
  const std::string database = dir_.File("central.db");
  const auto run = [&](const std::string& station, const std::vector<std::string>& values) {
    CentralSettings settings = Settings(database);
    settings.station = station;
    CentralRecords records(status_, RecordOptions());
    records.Configure(settings, false);
    for (const std::string& value : values) records.Record(Outcome(value));
    EXPECT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; })) << station;
  };
  run("till-1", {"V1", "V2"});
  run("till-2", {"V3"});
  run("till-1", {"V4"});
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(dir_.File(std::string(kSpoolFileName) + end));
  run("till-1", {"V5"});  // a new spool numbers from 1 again

  data::OdbcBackend server(SqliteOdbc(database));
  const Rows rows = server.Execute("SELECT station, sequence, value FROM zqx_scans ORDER BY value");
  EXPECT_EQ(rows, (Rows{{"till-1", "1", "V1"}, {"till-1", "2", "V2"}, {"till-2", "1", "V3"}, {"till-1", "3", "V4"},
                        {"till-1", "1", "V5"}}));
  EXPECT_EQ(server.Execute("SELECT COUNT(DISTINCT spool) FROM zqx_scans"), (Rows{{"2"}}));
  EXPECT_EQ(status_.Snapshot().centralConflicts, 0u);
}

TEST_F(Forwarding, ASpoolRestoredFromABackupNumbersAfterTheServersRowsAndKeepsItsConflict) {
  const std::filesystem::path serverDir = dir_.Path() / "server";
  std::filesystem::create_directory(serverDir);
  const std::string database = (serverDir / "central.db").string();
  const std::filesystem::path backup = dir_.Path() / "backup";
  std::filesystem::create_directory(backup);
  const auto spoolFiles = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const char* end : {"", "-wal", "-shm"}) {
      const std::string name = std::string(kSpoolFileName) + end;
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
  run({"V1"});
  spoolFiles(dir_.Path(), backup);
  run({"V2", "V3"});
  spoolFiles(backup, dir_.Path());

  // The restored spool numbers #2 again while the server is away.
  std::filesystem::rename(serverDir, dir_.Path() / "away");
  CentralRecords records(status_, RecordOptions());
  records.Configure(Settings(database), false);
  EXPECT_EQ(records.Record(Outcome("V4"))->sequence, 2);
  ASSERT_TRUE(Eventually([&] { return Logged("Central records not sent ("); }));
  std::filesystem::rename(dir_.Path() / "away", serverDir);
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().centralConflicts == 1; }));
  EXPECT_TRUE(Logged("Central record in conflict, the server holds another row under its key: ours till-1 #2 "));
  EXPECT_TRUE(Logged(" = V4 [notfound, 錯誤, 3 ms]; the server's till-1 #2 "));
  EXPECT_TRUE(Logged(" = V2 [notfound, 錯誤, 3 ms]; ours is kept in the spool and sent again at the next start"));
  EXPECT_EQ(status_.Snapshot().spoolRows, 1u);
  // Once the server was reached the station numbers after its rows.
  EXPECT_EQ(records.Record(Outcome("V5"))->sequence, 4);
  ASSERT_TRUE(Eventually([&] { return CentralRows(SqliteOdbc(database)).size() == 4; }));
  EXPECT_EQ(CentralRows(SqliteOdbc(database)),
            (Rows{{"till-1", "1", "V1"}, {"till-1", "2", "V2"}, {"till-1", "3", "V3"}, {"till-1", "4", "V5"}}));

  // The conflict goes again at the next connect, and is kept again.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }
  records.Configure(Settings(database), false);
  ASSERT_TRUE(Eventually([&] { return Logged("the server's till-1 #2 "); }));
  EXPECT_TRUE(Logged("Central records: 1 set aside before are sent again"));
  EXPECT_EQ(status_.Snapshot().centralConflicts, 1u);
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
  outcome.time.tm_isdst = -1;
  const ScanRecord record = MakeScanRecord(outcome, "s", 7);
  EXPECT_EQ(record.value, "蘋果");
  EXPECT_EQ(record.result, "failed");
  EXPECT_EQ(record.time.substr(0, 23), "2026-12-16T09:30:05.007");
  const long offset = UtcOffsetSeconds(outcome.time);
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 3600,
                std::labs(offset) % 3600 / 60);
  EXPECT_EQ(record.time.substr(23), zone);
}

}  // namespace
}  // namespace zqx
