// A SQLite database reached through the system's ODBC driver manager and the
// SQLite ODBC driver: under Wine, odbc32 hands the calls to this machine's
// unixODBC and its drivers. ZQX_TEST_SQLITE_DB names the database file (made
// from odbc_win32_schema.sql, a path the driver opens as it is); without it
// the tests skip. Narrow text here is the system's ANSI code page (950).

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lookup/data/DataBackend.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/MissingPart.h"

namespace zqx::data {
namespace {

std::string N(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

using test::ErrorText;

std::string DatabasePath() {
  const char* path = std::getenv("ZQX_TEST_SQLITE_DB");
  return path != nullptr ? path : "";
}

class OdbcSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DatabasePath().empty()) ZQX_MISSING_PART("ZQX_TEST_SQLITE_DB is not set: no SQLite test database");
    ASSERT_EQ(GetACP(), 950u) << "the tests expect code page 950 as the ANSI code page";
    backend_ = OpenDataBackend("Driver=SQLite3;Database=" + DatabasePath());
  }

  std::unique_ptr<DataBackend> backend_;
};

TEST_F(OdbcSqlite, ListsTablesAndFields) {
  EXPECT_EQ(backend_->TableNames(), (std::vector<std::string>{"zeta", "alpha", N("表 ]odd \"x\""), "goods"}));
  EXPECT_EQ(backend_->FieldNames("zeta"), (std::vector<std::string>{"code", "name", "qty", "price", "note"}));
  EXPECT_EQ(backend_->FieldNames("alpha"), (std::vector<std::string>{"code", "name"}));
  EXPECT_EQ(backend_->FieldNames(N("表 ]odd \"x\"")), (std::vector<std::string>{N("名稱 ]1"), N("值")}));
  EXPECT_TRUE(backend_->FieldNames("nosuch").empty());
}

TEST_F(OdbcSqlite, FindsTheFirstMatchingRowOrNone) {
  std::optional<Row> row = backend_->FindFirst("zeta", "code", "A1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Names(), (std::vector<std::string>{"code", "name", "qty", "price", "note"}));
  EXPECT_EQ(row->Text("name"), "first");
  EXPECT_EQ(row->Text("note"), "");  // null

  struct Case {
    const char* code;
    const char* column;
    const char* text;
  };
  for (const Case& c : {Case{"A1", "qty", "42"}, Case{"A1", "price", "3.5"}, Case{"B2", "price", "-0.25"},
                        Case{"[a]\"b\"", "name", "brackets"}, Case{"[a]\"b\"", "price", "1e+20"},
                        Case{"x' OR '1'='1", "name", "quote"}}) {
    SCOPED_TRACE(c.code);
    row = backend_->FindFirst("zeta", "code", c.code);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Text(c.column), c.text);
  }
  for (const char* value : {"a1", "", "A1' OR '1'='1", "[a]", "?"}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(backend_->FindFirst("zeta", "code", value));
  }
}

TEST_F(OdbcSqlite, ChineseNamesAndValuesRoundTripInTheAnsiCodePage) {
  // 正確 is A5BF BD54 in code page 950: the value goes out and comes back as those bytes.
  EXPECT_EQ(N("正確"), "\xA5\xBF\xBD\x54");
  std::optional<Row> row = backend_->FindFirst(N("表 ]odd \"x\""), N("名稱 ]1"), N("正確"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Names(), (std::vector<std::string>{N("名稱 ]1"), N("值")}));
  EXPECT_EQ(row->Text(N("值")), N("錯誤"));
  EXPECT_FALSE(backend_->FindFirst(N("表 ]odd \"x\""), N("名稱 ]1"), N("錯誤")));
  row = backend_->FindFirst("goods", "code", "A1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Text("name"), N("蘋果"));
}

TEST_F(OdbcSqlite, UnknownNamesGiveTheDriversMessageAndTheSourceStaysUsable) {
  EXPECT_NE(ErrorText([&] { backend_->FindFirst("nosuch", "code", "A1"); }).find("no such table: nosuch"),
            std::string::npos);
  EXPECT_NE(ErrorText([&] { backend_->FindFirst("zeta", "nosuch", "nosuch"); }).find("no such column: nosuch"),
            std::string::npos);
  EXPECT_TRUE(backend_->Healthy());
  EXPECT_TRUE(backend_->FindFirst("zeta", "code", "A1"));
}

TEST(OdbcDriverManager, UnknownDriverIsAnErrorWithText) {
  const std::string message =
      ErrorText([] { OpenDataBackend("Driver={No Such Driver};Database=x.db;PWD=s3cret"); });
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
}

// A PostgreSQL server reached through the PostgreSQL Unicode driver: the
// server's own catalog serves as the table, so the test needs nothing made
// on the server. ZQX_PG_HOST, ZQX_PG_PORT and ZQX_PG_USER name the server
// (scripts/pg-test-server); without them the test skips.
TEST(OdbcPostgres, LooksUpThroughTheUnicodeDriver) {
  const char* host = std::getenv("ZQX_PG_HOST");
  const char* port = std::getenv("ZQX_PG_PORT");
  const char* user = std::getenv("ZQX_PG_USER");
  if (host == nullptr || port == nullptr || user == nullptr) {
    ZQX_MISSING_PART("ZQX_PG_HOST, ZQX_PG_PORT or ZQX_PG_USER unset: no PostgreSQL test server");
  }
  std::unique_ptr<DataBackend> backend = OpenDataBackend(std::string("Driver={PostgreSQL Unicode};Server=") + host +
                                                         ";Port=" + port + ";Database=postgres;Uid=" + user);
  std::optional<Row> row = backend->FindFirst("pg_database", "datname", "postgres");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Text("datname"), "postgres");
  EXPECT_FALSE(backend->FindFirst("pg_database", "datname", N("資料庫 'x' \"")));
  EXPECT_NE(ErrorText([&] { backend->FindFirst("nosuch", "code", "A1"); }).find("\"nosuch\" does not exist"),
            std::string::npos);
  EXPECT_TRUE(backend->Healthy());
  EXPECT_TRUE(backend->FindFirst("pg_database", "datname", "postgres"));
}

}  // namespace
}  // namespace zqx::data
