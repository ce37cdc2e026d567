// The program's database connection: its connection string, opening and
// closing, queries that open it and close it again, listings that leave it
// open, and kept data sources that never hand out stale data. Real SQLite files.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "lookup/data/Connection.h"
#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx::data {
namespace {

using test::ErrorText;
using test::SqliteExec;
using test::TempDir;

// Both databases have a table t with the key 1 but different values, so the text a lookup returns
// tells which file was read. The second also has a table u, which makes its listing differ from
// the first one's.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = dir_.File("a.db");
    b_ = dir_.File("b.db");
    SqliteExec(a_, "CREATE TABLE t (k TEXT, v TEXT); INSERT INTO t VALUES ('1', 'from a');");
    SqliteExec(b_, "CREATE TABLE t (k TEXT, v TEXT); CREATE TABLE u (x TEXT); INSERT INTO t VALUES ('1', 'from b');");
    connection_.SetConnectionString(Sqlite(a_));
  }

  static std::string Sqlite(const std::string& path) { return "Provider=SQLite;Data Source=" + path; }

  // The query lives until this function returns, so the connection is open during the check below
  // and is released by the time the caller looks at it.
  std::string Lookup(const std::string& key) {
    Query query(connection_);
    query.Open("t", "k", key);
    EXPECT_TRUE(connection_.IsOpen());
    return query.IsEmpty() ? "<none>" : query.FieldText("v");
  }

  // Members are destroyed in reverse order: the connection goes first and lets go of its files
  // before the folder that holds them goes away.
  TempDir dir_;
  std::string a_, b_;
  Connection connection_;
};

TEST_F(ConnectionTest, TheStringCanBeSetOnlyWhileClosed) {
  EXPECT_EQ(connection_.ConnectionString(), Sqlite(a_));
  connection_.Open();
  EXPECT_TRUE(connection_.IsOpen());
  // The refused change must leave the old string in place, which the next check confirms.
  EXPECT_EQ(ErrorText([&] { connection_.SetConnectionString(Sqlite(b_)); }),
            "Operation is not allowed when the connection is open");
  EXPECT_EQ(connection_.ConnectionString(), Sqlite(a_));
  connection_.Open();  // already open: nothing happens
  connection_.Close();
  connection_.Close();
  EXPECT_FALSE(connection_.IsOpen());
  connection_.SetConnectionString(Sqlite(b_));
  EXPECT_EQ(Lookup("1"), "from b");
}

// Queries share one opening, and the end of the last of them closes it, whether a query or an
// explicit Open began it. A lookup that finds no row closes it just the same.
TEST_F(ConnectionTest, AQueryOpensTheConnectionAndTheLastOneClosesIt) {
  EXPECT_EQ(Lookup("1"), "from a");
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_EQ(Lookup("2"), "<none>");
  EXPECT_FALSE(connection_.IsOpen());

  // Opened by the link: the last query closes it all the same.
  connection_.Open();
  {
    Query outer(connection_);
    outer.Open("t", "k", "1");
    {
      Query inner(connection_);
      inner.Open("t", "k", "1");
    }
    // The inner query has ended but the outer one still uses the connection, so it must stay open
    // and the outer row must stay readable.
    EXPECT_TRUE(connection_.IsOpen());
    EXPECT_EQ(outer.FieldText("V"), "from a");
  }
  EXPECT_FALSE(connection_.IsOpen());

  // A query that outlives a close does not close the reopened connection.
  {
    Query early(connection_);
    early.Open("t", "k", "1");
    // This close ends the opening that the query joined. When the query is destroyed after the
    // reopening, it must not count against the new one.
    connection_.Close();
    connection_.Open();
  }
  EXPECT_TRUE(connection_.IsOpen());
}

TEST_F(ConnectionTest, ListingsOpenTheConnectionAndLeaveItOpen) {
  connection_.Close();
  connection_.SetConnectionString(Sqlite(b_));
  EXPECT_EQ(connection_.TableNames(), (std::vector<std::string>{"t", "u"}));
  EXPECT_TRUE(connection_.IsOpen());
  // Closed again so that FieldNames has to open the connection by itself and cannot rely on the
  // opening by TableNames.
  connection_.Close();
  EXPECT_EQ(connection_.FieldNames("t"), (std::vector<std::string>{"k", "v"}));
  EXPECT_TRUE(connection_.IsOpen());
}

TEST_F(ConnectionTest, ErrorsLeaveTheConnectionAsTheyFoundIt) {
  // A failing lookup still closes the connection it opened.
  std::string message = ErrorText([&] {
    Query query(connection_);
    query.Open("nosuch", "k", "1");
  });
  EXPECT_NE(message.find("no such table: nosuch"), std::string::npos) << message;
  EXPECT_FALSE(connection_.IsOpen());

  {
    Query query(connection_);
    query.Open("t", "k", "1");
    EXPECT_EQ(ErrorText([&] { query.FieldText("missing"); }), "Field 'missing' not found");
    // The same query is opened a second time, and its new, empty result replaces the row of the
    // first. Reading a field then reports the missing row, not a missing field.
    query.Open("t", "k", "2");
    EXPECT_TRUE(query.IsEmpty());
    EXPECT_EQ(ErrorText([&] { query.FieldText("v"); }), "The query found no row");
  }

  // This is allowed because the query above has gone out of scope and closed the connection. An
  // unsupported provider is accepted here and reported on opening.
  connection_.SetConnectionString("Provider=Foo.Bar;Data Source=x;Password=Secr3t");
  EXPECT_EQ(ErrorText([&] { connection_.Open(); }), "Provider 'Foo.Bar' is not supported");
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_EQ(ErrorText([&] { Lookup("1"); }), "Provider 'Foo.Bar' is not supported");
  EXPECT_FALSE(connection_.IsOpen());
}

// Going from a to b and back shows that a source kept for one string does not answer for the
// other.
TEST_F(ConnectionTest, KeptSourcesFollowTheString) {
  EXPECT_EQ(Lookup("1"), "from a");
  connection_.SetConnectionString(Sqlite(b_));
  EXPECT_EQ(Lookup("1"), "from b");
  connection_.SetConnectionString(Sqlite(a_));
  EXPECT_EQ(Lookup("1"), "from a");
}

TEST_F(ConnectionTest, KeptSourcesFollowTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to replace or move a file that the kept source holds open";
#endif
  EXPECT_EQ(Lookup("1"), "from a");
  // The database file replaced between two lookups: the second one reads the new file.
  SqliteExec(dir_.File("new.db"), "CREATE TABLE t (k TEXT, v TEXT); INSERT INTO t VALUES ('1', 'replaced');");
  // The rename puts a different file under the same path. On Linux a handle opened earlier would
  // go on reading the old one, so the lookup has to notice the change.
  std::filesystem::rename(dir_.File("new.db"), a_);
  EXPECT_EQ(Lookup("1"), "replaced");

  // Removed: the lookup fails, and works again once the file is back.
  std::filesystem::rename(a_, dir_.File("away.db"));
  // A kept handle could still read the moved file, so the missing path itself must cause the
  // failure. An empty database created in its place would give "no such table" instead.
  EXPECT_NE(ErrorText([&] { Lookup("1"); }).find("unable to open"), std::string::npos);
  std::filesystem::rename(dir_.File("away.db"), a_);
  EXPECT_EQ(Lookup("1"), "replaced");
}

TEST_F(ConnectionTest, AFileBehindAnOdbcDriverIsNeverServedStale) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine the SQLite ODBC driver is Linux's, which cannot open a Windows path";
#endif
  // The file is named in a key meant for the driver, and the driver must be registered as SQLite3.
  connection_.SetConnectionString("Driver=SQLite3;Database=" + a_);
  EXPECT_EQ(Lookup("1"), "from a");
  SqliteExec(dir_.File("new.db"), "CREATE TABLE t (k TEXT, v TEXT); INSERT INTO t VALUES ('1', 'replaced');");
  std::filesystem::rename(dir_.File("new.db"), a_);
  EXPECT_EQ(Lookup("1"), "replaced");
}

// The string is accepted when set, and a bad limit is reported by the first lookup. Zero is the
// lowest value allowed, so the second string works.
TEST_F(ConnectionTest, TimeLimitsMustBeWholeSeconds) {
  connection_.SetConnectionString(Sqlite(a_) + ";Connect Timeout=soon");
  EXPECT_EQ(ErrorText([&] { Lookup("1"); }), "Connect Timeout must be a whole number of seconds from 0 to 86400");
  connection_.SetConnectionString(Sqlite(a_) + ";General Timeout=5;Connect Timeout=0");
  EXPECT_EQ(Lookup("1"), "from a");
}

}  // namespace
}  // namespace zqx::data
