// The central table on a SQLite database reached through the SQLite ODBC
// driver: made with its unique key, checked before any record is sent, and
// each record taken once, a conflicting one named with the server's row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fleet/CentralTable.h"
#include "lookup/data/OdbcBackend.h"
#include "platform/Error.h"
#include "support/TempDir.h"
#include "SqliteCentral.h"

namespace zqx {
namespace {

using test::TempDir;

// One record object is sent four times with its number or spool changed in between, so the outcome
// rests on the unique key: (s1, 1) is stored, (s1, 1) again is held already, then (s1, 2) and (s2,
// 2) are stored, which leaves three rows.
TEST(CentralTable, IsMadeWithAUniqueKeyAndTakesEachRecordOnce) {
  TempDir dir;
  const std::string odbc = SqliteOdbc(dir.File("central.db"));
  data::OdbcBackend server(odbc);
  // A name that would end the quoting if it were not doubled.
  const std::string table = "scans` ]x";
  const CentralKey key = EnsureCentralTable(server, table);
  EXPECT_EQ(EnsureCentralTable(server, table).columns, key.columns) << "already there: left as it is";
  EXPECT_EQ(key.columns, (std::vector<std::string>{"station", "spool", "sequence"}));
  // The quote and parenthesis would end a string literal and its VALUES list if the value were
  // pasted into the SQL text; the rows read back below must hold it unchanged.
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
  // These rows carry station, number and value but no spool, so the last two look alike although
  // one came from s1 and the other from s2.
  EXPECT_EQ(CentralRows(odbc, table),
            (Rows{{"till-1", "1", "O'Brien'); DROP TABLE x; --"},
                  {"till-1", "2", "O'Brien'); DROP TABLE x; --"},
                  {"till-1", "2", "O'Brien'); DROP TABLE x; --"}}));
  // Reads back the columns that the check above leaves out. Number 1 was sent twice and must give
  // a single row; the table name has to go through QuoteName here too, because of its backtick,
  // space and bracket.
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
  // Each case changes one column outside the key (station, spool, sequence), so the insert still
  // clashes with the held row while the contents differ. The last one is the smallest possible
  // change: 12 ms becomes 13.
  const Case cases[] = {
      {"another value", [](ScanRecord& r) { r.value = "B2"; }},
      {"another time", [](ScanRecord& r) { r.time = "2026-12-16T09:30:06.123+08:00"; }},
      {"another result", [](ScanRecord& r) { r.result = "notfound"; }},
      {"another answer", [](ScanRecord& r) { r.answer = "錯誤"; }},
      {"another answer time", [](ScanRecord& r) { r.answerMs = 13; }},
  };
  for (const Case& c : cases) {
    // Starts again from the held record, so that a change made for one case does not carry over
    // into the next.
    ScanRecord ours = held;
    c.change(ours);
    const Sent sent = InsertCentralRecord(server, "zqx_scans", key, ours);
    EXPECT_EQ(sent.delivery, Delivery::Conflict) << c.name;
    // In the first case our own record says B2, so A1 here can come only from the server's row;
    // the answer check below does the same for the changed answer.
    EXPECT_EQ(sent.held.value, "A1") << c.name;
    EXPECT_EQ(sent.held.sequence, 7) << c.name;
    EXPECT_EQ(sent.held.spool, "s1") << c.name;
    EXPECT_EQ(sent.held.answer, "正確") << c.name;
  }
  // All five conflicts must leave the table at its single row. Counts come back as text like every
  // other column.
  EXPECT_EQ(server.Execute("SELECT COUNT(*) FROM zqx_scans"), (Rows{{"1"}}));
}

// A table found on the server, as an administrator or an earlier version made it.
TEST(CentralTable, IsCheckedBeforeAnyRecordIsSent) {
  // The spool column is left out of this list so that each case can decide whether the table has
  // one and how it is declared.
  const std::string all = "station TEXT NOT NULL, sequence BIGINT NOT NULL, time TEXT NOT NULL, "
                          "value TEXT NOT NULL, result TEXT NOT NULL, answer TEXT NOT NULL, answer_ms BIGINT NOT NULL";
  struct Case {
    const char* name;
    std::string made;
    std::vector<std::string> key;  // empty: unusable
    const char* says;              // for an unusable table: part of the message
  };
  // A key of station and sequence is usable, with or without spool. With two keys the narrower one
  // is expected: (s1, 1) and (s2, 1) from one station clash under (station, sequence) but not
  // under the three columns. A key with time added would take the same number again with another
  // time, and a key of sequence alone would make two stations' number 1 clash.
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
    // Every case makes a table of the same name, so each gets a database of its own.
    TempDir dir;
    data::OdbcBackend server(SqliteOdbc(dir.File("central.db")));
    std::string made = c.made;
    // Runs one statement at a time: everything before the first semicolon is executed and then
    // erased together with it. The last statement has no semicolon and is run after the loop. This
    // splitting holds only while no statement has a semicolon inside a literal.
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
    // The query names spool, so it can be answered only if the column is there, also where the
    // CREATE TABLE had none. The count is 0 because the check must not leave a row behind.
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
  // The time is bound from the record so that row and record agree in every value; a different
  // time would turn the HeldAlready expected below into a Conflict.
  server.Execute("INSERT INTO zqx_scans VALUES ('till-1', 1, ?, 'A1', 'found', '正確', 12)", {before.time});
  const CentralKey key = EnsureCentralTable(server, "zqx_scans");
  // The spool column has been added, but the table's unique key is still (station, sequence), and
  // the returned key describes that constraint, not the columns present.
  EXPECT_FALSE(key.HasSpool());
  EXPECT_EQ(server.Execute("SELECT station, spool, sequence, value FROM zqx_scans"),
            (Rows{{"till-1", "", "1", "A1"}}));
  // Sent before the change and sent again from its spool after it: the same scan.
  before.spool = "s1";
  // The stored row has an empty spool and the record now says s1, yet this must not count as
  // different contents, because spool is outside this key.
  EXPECT_EQ(InsertCentralRecord(server, "zqx_scans", key, before).delivery, Delivery::HeldAlready);
  // The next spool's number 1 clashes under the old key: a conflict, not a loss.
  ScanRecord next = Scan("B1");
  next.sequence = 1;
  next.spool = "s2";
  EXPECT_EQ(InsertCentralRecord(server, "zqx_scans", key, next).delivery, Delivery::Conflict);
  // No row has spool s2, but number 1 is already taken for till-1. Starting s2 from nothing would
  // make its first record clash, so the answer is the station's highest number.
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
    // The key is written by hand because EnsureCentralTable would reject this table for its
    // missing columns before an insert could be tried.
    InsertCentralRecord(server, "zqx_scans", CentralKey{{"station", "spool", "sequence"}}, record);
    ADD_FAILURE() << "a table without the columns took the record";
  } catch (const RecordRefused&) {
    // Handlers are tried in order, so the specific one stands before the general one. Reaching the
    // empty Error handler is the passing outcome.
    ADD_FAILURE() << "the table refuses every record, not this one";
  } catch (const Error&) {
  }
}

}  // namespace
}  // namespace zqx
