// A real PostgreSQL server reached through unixODBC and the PostgreSQL
// Unicode driver: listings, lookups, quoting, errors, and a server that goes
// away and comes back while the connection is in use.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lookup/data/Connection.h"
#include "lookup/data/DataBackend.h"
#include "lookup/data/OdbcBackend.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/TcpRelay.h"

namespace zqx::data {
namespace {

using test::PgDatabase;

std::string N(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

using test::ErrorText;

#define SKIP_WITHOUT_SERVER()                                                        \
  if (test::TestServerAddress().port.empty()) {                                      \
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)"); \
  }

const char* kSchema = R"sql(
  CREATE TABLE zeta (code text, name text, qty integer, price double precision,
                     amount numeric(8,2), day date, note text);
  CREATE TABLE seq (id serial PRIMARY KEY, v text);
  CREATE VIEW alpha AS SELECT code, name FROM zeta;
  CREATE TABLE my_table (a integer);
  CREATE TABLE myxtable (b integer);
  CREATE SEQUENCE counter;
  CREATE INDEX zeta_code ON zeta(code);
  INSERT INTO zeta VALUES ('A1', 'first', 42, 3.5, 12.50, '2024-01-31', NULL);
  INSERT INTO zeta VALUES ('A1', 'second', 7, 2, 0.10, '2023-12-01', 'later');
  INSERT INTO zeta VALUES ('B2', 'neg', -3, -0.25, -1.00, NULL, '');
  INSERT INTO zeta VALUES ('x'' OR ''1''=''1', 'quote', 0, 0.1, 0, NULL, 'q');
  CREATE TABLE "表 ]odd ""x""" ("名稱 ]1" text, "值" text);
  INSERT INTO "表 ]odd ""x""" VALUES ('正確', '錯誤');
)sql";

class PostgresSource : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SERVER();
    db_ = std::make_unique<PgDatabase>(test::TestServerAddress());
    db_->Exec(kSchema);
    backend_ = std::make_unique<OdbcBackend>(db_->OdbcString());
  }

  std::unique_ptr<PgDatabase> db_;
  std::unique_ptr<OdbcBackend> backend_;
};

TEST_F(PostgresSource, ListsTablesAndViewsAndFields) {
  // The driver's order (by name); sequences, indexes and the server's
  // catalog tables are left out.
  EXPECT_EQ(backend_->TableNames(), (std::vector<std::string>{"alpha", "my_table", "myxtable", "seq", "zeta",
                                                              N("表 ]odd \"x\"")}));
  EXPECT_EQ(backend_->FieldNames("zeta"),
            (std::vector<std::string>{"code", "name", "qty", "price", "amount", "day", "note"}));
  EXPECT_EQ(backend_->FieldNames("alpha"), (std::vector<std::string>{"code", "name"}));
  // '_' in a table name is no wildcard.
  EXPECT_EQ(backend_->FieldNames("my_table"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(backend_->FieldNames(N("表 ]odd \"x\"")), (std::vector<std::string>{N("名稱 ]1"), N("值")}));
  EXPECT_TRUE(backend_->FieldNames("nosuch").empty());
}

TEST_F(PostgresSource, FindsTheFirstMatchingRowAsText) {
  std::optional<Row> row = backend_->FindFirst("zeta", "code", "A1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Text("name"), "first");
  EXPECT_EQ(row->Text("qty"), "42");
  EXPECT_EQ(row->Text("price"), "3.5");
  EXPECT_EQ(row->Text("amount"), "12.50");
  EXPECT_EQ(row->Text("day"), "2024/01/31");
  EXPECT_EQ(row->Text("note"), "");

  struct Case {
    const char* field;
    const char* value;
    const char* column;
    const char* text;
  };
  for (const Case& c : {Case{"code", "B2", "price", "-0.25"}, Case{"code", "B2", "day", ""},
                        Case{"code", "x' OR '1'='1", "name", "quote"},
                        // A number column compared with a text value.
                        Case{"qty", "7", "name", "second"}, Case{"qty", "-3", "name", "neg"},
                        Case{"amount", "0.1", "name", "second"}, Case{"day", "2024-01-31", "name", "first"}}) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    row = backend_->FindFirst("zeta", c.field, c.value);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Text(c.column), c.text);
  }
  EXPECT_FALSE(backend_->FindFirst("zeta", "code", "a1"));
  EXPECT_FALSE(backend_->FindFirst("zeta", "qty", "99"));

  row = backend_->FindFirst(N("表 ]odd \"x\""), N("名稱 ]1"), N("正確"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Text(N("值")), N("錯誤"));
}

TEST_F(PostgresSource, ValuesNeverChangeTheStatementAndNamesAreQuoted) {
  for (const char* value : {"A1' OR '1'='1", "A1\" OR \"1\"=\"1", "'; DROP TABLE zeta; --", "?", "$1"}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(backend_->FindFirst("zeta", "code", value));
  }
  EXPECT_EQ(backend_->FieldNames("zeta").size(), 7u);
  EXPECT_EQ(backend_->QuoteName("a\"b c]"), "\"a\"\"b c]\"");
}

TEST_F(PostgresSource, ErrorsCarryTheServersMessage) {
  EXPECT_NE(ErrorText([&] { backend_->FindFirst("nosuch", "code", "A1"); }).find("relation \"nosuch\" does not exist"),
            std::string::npos);
  EXPECT_NE(ErrorText([&] { backend_->FindFirst("zeta", "nosuch", "A1"); }).find("column \"nosuch\" does not exist"),
            std::string::npos);
  // A value that an integer column cannot take is the server's error, as with any SQL server.
  EXPECT_NE(ErrorText([&] { backend_->FindFirst("zeta", "qty", "abc"); }).find("invalid input syntax for type integer"),
            std::string::npos);
  EXPECT_TRUE(backend_->Healthy());
  EXPECT_TRUE(backend_->FindFirst("zeta", "code", "A1"));
}

TEST(PostgresOpen, ErrorsOnOpenCarryTheDriversMessageWithoutPassword) {
  SKIP_WITHOUT_SERVER();
  const test::PgAddress server = test::TestServerAddress();
  std::string message = ErrorText([&] {
    OpenDataBackend("Driver={PostgreSQL Unicode};Server=" + server.host + ";Port=" + server.port +
                    ";Database=nosuchdb;UID=" + server.user + ";PWD=Secr3t!Pw");
  });
  EXPECT_NE(message.find("database \"nosuchdb\" does not exist"), std::string::npos) << message;
  EXPECT_EQ(message.find("Secr3t"), std::string::npos) << message;
}

// The server process behind the connection: its pid tells whether a lookup
// ran on the same physical connection as the one before.
std::string ServerPid(Connection& connection) {
  Query query(connection);
  query.Open("whoami", "k", "x");
  EXPECT_FALSE(query.IsEmpty());
  return query.IsEmpty() ? std::string() : query.FieldText("pid");
}

const char* kWhoAmI = "CREATE VIEW whoami AS SELECT 'x'::text AS k, pg_backend_pid()::text AS pid;";

TEST(PostgresPooling, ClosedConnectionsKeepTheirServerConnectionForTheNextLookup) {
  SKIP_WITHOUT_SERVER();
  PgDatabase db(test::TestServerAddress());
  db.Exec(kWhoAmI);

  Connection pooled;
  pooled.SetConnectionString(db.OdbcString());
  const std::string first = ServerPid(pooled);
  EXPECT_FALSE(pooled.IsOpen());
  EXPECT_EQ(ServerPid(pooled), first);
  // An explicit open makes a new server connection.
  pooled.Open();
  pooled.Close();
  EXPECT_NE(ServerPid(pooled), first);

  Connection unpooled(std::chrono::seconds(0));
  unpooled.SetConnectionString(db.OdbcString());
  EXPECT_NE(ServerPid(unpooled), ServerPid(unpooled));
}

// The server connections of the test database other than the asking one,
// read through a connection that keeps nothing.
std::string OtherSessions(const PgDatabase& db) {
  Connection observer(std::chrono::seconds(0));
  observer.SetConnectionString(db.OdbcString());
  Query query(observer);
  query.Open("others", "k", "x");
  return query.IsEmpty() ? std::string() : query.FieldText("n");
}

const char* kOthers =
    "CREATE VIEW others AS SELECT 'x'::text AS k, count(*)::text AS n FROM pg_stat_activity "
    "WHERE datname = current_database() AND pid <> pg_backend_pid();";

// The other server connections once those that are ending have gone: the
// server notices an ended session a moment later.
std::string OtherSessionsSettled(const PgDatabase& db) {
  std::string left = OtherSessions(db);
  for (int i = 0; i < 100 && left != "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = OtherSessions(db);
  }
  return left;
}

TEST(PostgresPooling, ClosingTheConnectionEndsTheKeptServerConnection) {
  SKIP_WITHOUT_SERVER();
  PgDatabase db(test::TestServerAddress());
  db.Exec(std::string(kWhoAmI) + kOthers);
  Connection connection;
  connection.SetConnectionString(db.OdbcString());
  ServerPid(connection);
  ASSERT_FALSE(connection.IsOpen());
  EXPECT_EQ(OtherSessions(db), "1");  // kept after the lookup

  connection.Close();  // as Disconnect does, with the connection already closed
  EXPECT_EQ(OtherSessionsSettled(db), "0");
}

TEST(PostgresPooling, AKeptServerConnectionEndsByItselfAfterItsIdleTime) {
  SKIP_WITHOUT_SERVER();
  PgDatabase db(test::TestServerAddress());
  db.Exec(std::string(kWhoAmI) + kOthers);
  Connection connection(std::chrono::seconds(1));
  connection.SetConnectionString(db.OdbcString());
  ServerPid(connection);
  EXPECT_EQ(OtherSessions(db), "1");
  // No further lookup, no close: the session ends all the same.
  EXPECT_EQ(OtherSessionsSettled(db), "0");
}

TEST(PostgresPooling, AKeptConnectionThatTheServerEndedIsReplacedQuietly) {
  SKIP_WITHOUT_SERVER();
  PgDatabase db(test::TestServerAddress());
  db.Exec(kWhoAmI);
  Connection connection;
  connection.SetConnectionString(db.OdbcString());
  const std::string pid = ServerPid(connection);
  db.Exec("SELECT pg_terminate_backend(" + pid + ");");
  std::string next = ServerPid(connection);
  EXPECT_FALSE(next.empty());
  EXPECT_NE(next, pid);
}

TEST(PostgresRestart, ALookupWhileTheServerIsDownFailsAndTheNextOneAfterItSucceeds) {
  SKIP_WITHOUT_SERVER();
  test::PrivatePgServer server(std::string(ZQX_SOURCE_DIR) + "/scripts/pg-test-server");
  PgDatabase db(server.Address());
  db.Exec("CREATE TABLE t (k text, v text); INSERT INTO t VALUES ('a', 'one');");
  Connection connection;
  connection.SetConnectionString(db.OdbcString());
  auto lookup = [&] {
    Query query(connection);
    query.Open("t", "k", "a");
    return query.FieldText("v");
  };
  EXPECT_EQ(lookup(), "one");

  server.Halt();
  // The kept connection fails, and so does the new one tried in its place.
  std::string message = ErrorText([&] { lookup(); });
  EXPECT_NE(message.find("Connection refused"), std::string::npos) << message;
  EXPECT_FALSE(connection.IsOpen());

  server.Resume();
  EXPECT_EQ(lookup(), "one");
  EXPECT_FALSE(connection.IsOpen());
}

// A server reached through a relay whose connections can go silent, with
// short time limits so that the tests need not wait the default 30 s.
class SilentPath : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SERVER();
    const test::PgAddress server = test::TestServerAddress();
    db_ = std::make_unique<PgDatabase>(server);
    db_->Exec(std::string(kWhoAmI) + "CREATE TABLE t (k text, v text); INSERT INTO t VALUES ('a', 'one');");
    relay_ = std::make_unique<test::TcpRelay>(server.host, server.port);
    connection_.SetConnectionString("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay_->Port() +
                                    ";Database=" + db_->Name() + ";UID=" + server.user +
                                    ";Connect Timeout=2;General Timeout=2");
  }

  std::string Lookup() {
    Query query(connection_);
    query.Open("t", "k", "a");
    return query.FieldText("v");
  }

  // The error of a lookup and how long it took.
  std::pair<std::string, std::chrono::steady_clock::duration> TimedFailure() {
    const auto start = std::chrono::steady_clock::now();
    std::string message = ErrorText([&] { Lookup(); });
    return {message, std::chrono::steady_clock::now() - start};
  }

  std::unique_ptr<PgDatabase> db_;
  std::unique_ptr<test::TcpRelay> relay_;  // outlives the connection: its end frees the stuck calls
  Connection connection_;
};

TEST_F(SilentPath, ALookupGivesUpAtItsLimitAndTheNextOneConnectsAfresh) {
  const std::string before = ServerPid(connection_);
  relay_->Silence();
  auto [message, took] = TimedFailure();
  EXPECT_EQ(message, "The data source did not answer within 2 seconds; the connection to it was dropped");
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(7));
  EXPECT_FALSE(connection_.IsOpen());

  // Dropped, never reused: the next lookup is answered on a new server connection.
  const std::string after = ServerPid(connection_);
  EXPECT_FALSE(after.empty());
  EXPECT_NE(after, before);
  EXPECT_EQ(Lookup(), "one");
}

TEST_F(SilentPath, ALinkOpenedByTheDeviceLinkIsDroppedToo) {
  connection_.Open();
  relay_->Silence();
  EXPECT_NE(TimedFailure().first.find("did not answer within 2 seconds"), std::string::npos);
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_EQ(connection_.TableNames().size(), 2u);  // t and whoami
}

TEST_F(SilentPath, AConnectThatGetsNoAnswerGivesUpAtItsLimit) {
  relay_->SilenceNewConnections(true);
  auto [message, took] = TimedFailure();
  EXPECT_FALSE(message.empty());
  EXPECT_LT(took, std::chrono::seconds(7));
  EXPECT_FALSE(connection_.IsOpen());
  relay_->SilenceNewConnections(false);
  EXPECT_EQ(Lookup(), "one");
}

TEST_F(SilentPath, AnInterruptEndsTheWaitingLookupAtOnce) {
  connection_.Close();
  connection_.SetConnectionString(connection_.ConnectionString() + ";General Timeout=60");
  EXPECT_EQ(Lookup(), "one");
  relay_->Silence();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    connection_.Interrupt();
  });
  auto [message, took] = TimedFailure();
  stopper.join();
  EXPECT_EQ(message, "Operation aborted");
  EXPECT_LT(took, std::chrono::seconds(5));
  // Until the connection is closed, every call ends so.
  EXPECT_EQ(ErrorText([&] { Lookup(); }), "Operation aborted");
  connection_.Close();
  EXPECT_EQ(Lookup(), "one");
}

}  // namespace
}  // namespace zqx::data
