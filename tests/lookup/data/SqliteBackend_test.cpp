// SQLite database files as data sources: natively and through the SQLite ODBC
// driver. Real database files, made for each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lookup/data/DataBackend.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx::data {
namespace {

using test::ErrorText;
using test::SqliteExec;
using test::TempDir;

// Literals in this source are UTF-8, while the backend takes and returns text in the narrow code
// page, so names, values and expected results with Chinese text pass through here first.
std::string N(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

// The order of the statements matters to the tests. Tables are expected back in creation order,
// and of the two A1 rows the one inserted first must be found. AUTOINCREMENT makes SQLite add
// sqlite_sequence right after seq, and ANALYZE adds sqlite_stat1 at the end; the listing test
// counts on both.
const char* kSchema = R"sql(
  BEGIN;
  CREATE TABLE zeta (code TEXT, name TEXT, qty INTEGER, price REAL, note TEXT);
  CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);
  CREATE VIEW alpha AS SELECT code, name FROM zeta;
  CREATE TABLE beta (n INTEGER);
  CREATE INDEX zeta_code ON zeta(code);
  INSERT INTO seq (v) VALUES ('x');
  INSERT INTO zeta VALUES ('A1', 'first', 42, 3.5, NULL);
  INSERT INTO zeta VALUES ('A1', 'second', 7, 2.0, 'later');
  INSERT INTO zeta VALUES ('B2', 'neg', -3, -0.25, '');
  INSERT INTO zeta VALUES ('x'' OR ''1''=''1', 'quote', 0, 0.1, 'q');
  INSERT INTO zeta VALUES ('[a]"b"', 'brackets', 0, 1e20, 'b');
  CREATE TABLE "表 ]odd ""x""" ("名稱 ]1" TEXT, "值" TEXT, "q?`c" TEXT);
  INSERT INTO "表 ]odd ""x""" VALUES ('正確', '錯誤', '?');
  ANALYZE;
  COMMIT;
)sql";

// Under Wine the SQLite ODBC driver is this machine's Linux one, which cannot
// open a Windows path (odbc_win32_test reaches it with a Linux path).
#ifdef _WIN32
constexpr bool kOdbcOpensTestFiles = false;
#else
constexpr bool kOdbcOpensTestFiles = true;
#endif

// How a connection string names a database file: natively or through ODBC.
struct Access {
  const char* name;
  // Takes a UTF-8 path and gives a UTF-8 string; callers convert the finished string with N before
  // opening it. A plain function pointer is enough because the lambdas below capture nothing.
  std::string (*connectionString)(const std::string& path);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Access& access, std::ostream* out) { *out << access.name; }

// The braces in the ODBC form delimit the path, so a character such as ';' in it does not end the
// value.
const Access kAccesses[] = {
    {"Native", [](const std::string& path) { return "Provider=SQLite;Data Source=" + path; }},
    {"Odbc", [](const std::string& path) { return "Driver=SQLite3;Database={" + path + "}"; }},
};

// Runs each TEST_P once per entry of kAccesses, each time on a newly made database, so both ways
// of access must meet the same expectations except where a test asks which one it has.
class SqliteSource : public ::testing::TestWithParam<Access> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so no test sees the null
    // backend_.
    if (!kOdbcOpensTestFiles && GetParam().name == std::string("Odbc")) {
      GTEST_SKIP() << "the SQLite ODBC driver cannot open a Windows path";
    }
    path_ = dir_.File("stock.db");
    // The file has to exist before the open: the native source reports a missing file as an error
    // and does not create it.
    SqliteExec(path_, kSchema);
    backend_ = OpenDataBackend(N(GetParam().connectionString(path_)));
  }

  // Declared first, so destroyed last: backend_ is gone before the directory that holds its file.
  TempDir dir_;
  std::string path_;
  std::unique_ptr<DataBackend> backend_;
};

TEST_P(SqliteSource, ListsTablesAndViewsInOrder) {
  // The ODBC driver lists SQLite's own tables with the type TABLE; the native
  // source leaves them out.
  const bool odbc = GetParam().name == std::string("Odbc");
  // Creation order, not order by name: zeta comes before alpha. SQLite's own tables fall in at the
  // points where the schema caused them to be made.
  std::vector<std::string> expected = {"zeta", "seq"};
  if (odbc) expected.push_back("sqlite_sequence");
  for (const std::string& name : {std::string("alpha"), std::string("beta"), N("表 ]odd \"x\"")}) {
    expected.push_back(name);
  }
  if (odbc) expected.push_back("sqlite_stat1");
  EXPECT_EQ(backend_->TableNames(), expected);
  EXPECT_EQ(backend_->FieldNames("zeta"), (std::vector<std::string>{"code", "name", "qty", "price", "note"}));
  EXPECT_EQ(backend_->FieldNames("alpha"), (std::vector<std::string>{"code", "name"}));
  EXPECT_EQ(backend_->FieldNames(N("表 ]odd \"x\"")), (std::vector<std::string>{N("名稱 ]1"), N("值"), "q?`c"}));
  // An unknown table gives an empty field list here, whereas FindFirst on one is an error.
  EXPECT_TRUE(backend_->FieldNames("nosuch").empty());
}

TEST_P(SqliteSource, FindsTheFirstMatchingRowAsText) {
  std::optional<Row> row = backend_->FindFirst("zeta", "code", "A1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Names(), (std::vector<std::string>{"code", "name", "qty", "price", "note"}));
  EXPECT_EQ(row->Text("name"), "first");
  // Column names are matched without regard to case: the column is declared as qty.
  EXPECT_EQ(row->Text("QTY"), "42");
  EXPECT_EQ(row->Text("Price"), "3.5");
  EXPECT_EQ(row->Text("note"), "");  // null
  // Asking a row for a column it lacks is an error naming that column, so a misspelt name cannot
  // pass for a null, which reads as empty text.
  EXPECT_NE(ErrorText([&] { row->Text("nosuch"); }).find("nosuch"), std::string::npos);

  struct Case {
    const char* code;
    const char* column;
    const char* text;
  };
  for (const Case& c : {Case{"B2", "qty", "-3"}, Case{"B2", "price", "-0.25"}, Case{"B2", "note", ""},
                        Case{"[a]\"b\"", "price", "1e+20"}, Case{"x' OR '1'='1", "price", "0.1"}}) {
    SCOPED_TRACE(c.code);
    row = backend_->FindFirst("zeta", "code", c.code);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Text(c.column), c.text);
  }
  // Values, unlike the column names of a row, are compared with case: 'a1' does not find 'A1'.
  EXPECT_FALSE(backend_->FindFirst("zeta", "code", "a1"));
  EXPECT_FALSE(backend_->FindFirst("zeta", "code", ""));
  // A number column compared with a text value.
  row = backend_->FindFirst("zeta", "qty", "7");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Text("name"), "second");
  // The stored REAL 2.0 comes back without a fraction part.
  EXPECT_EQ(row->Text("price"), "2");
}

TEST_P(SqliteSource, ValuesNeverChangeTheStatement) {
  // Each value would do harm or match wrongly if pasted into the SQL. The first would turn the
  // condition into code = 'A1' OR '1'='1', which is true for every row; bound as a value it equals
  // no code. '?' must not act as a parameter marker, nor '%' as a wildcard.
  for (const char* value : {"A1' OR '1'='1", "A1\" OR \"1\"=\"1", "'; DROP TABLE zeta; --", "A1]", "?", "%"}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(backend_->FindFirst("zeta", "code", value));
  }
  // Still five fields, so the DROP TABLE value was not executed.
  EXPECT_EQ(backend_->FieldNames("zeta").size(), 5u);
}

TEST_P(SqliteSource, NamesWithQuotesBracketsSpacesAndChineseText) {
  std::optional<Row> row = backend_->FindFirst(N("表 ]odd \"x\""), N("名稱 ]1"), N("正確"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Text(N("值")), N("錯誤"));
  EXPECT_EQ(row->Text(N("名稱 ]1")), N("正確"));
  EXPECT_FALSE(backend_->FindFirst(N("表 ]odd \"x\""), N("名稱 ]1"), N("錯誤")));
  // The '?' inside the quoted column name must not count as a parameter marker, or the one bound
  // value would no longer fit the statement.
  row = backend_->FindFirst(N("表 ]odd \"x\""), "q?`c", "?");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Text(N("值")), N("錯誤"));
}

TEST_P(SqliteSource, UnknownTablesAndColumnsGiveSqlitesMessage) {
  EXPECT_NE(ErrorText([&] { backend_->FindFirst("nosuch", "code", "A1"); }).find("no such table: nosuch"),
            std::string::npos);
  // Also when the value equals the missing column's name: the quoted name is no text literal.
  EXPECT_NE(ErrorText([&] { backend_->FindFirst("zeta", "nosuch", "nosuch"); }).find("no such column: nosuch"),
            std::string::npos);
  // An SQL error does not make the source unhealthy; a replaced file does, as the last test shows.
  EXPECT_TRUE(backend_->Healthy());
  // The source stays usable after an error.
  EXPECT_TRUE(backend_->FindFirst("zeta", "code", "A1"));
}

// With the empty prefix, tests are named like SqliteSource.ValuesNeverChangeTheStatement/Odbc.
INSTANTIATE_TEST_SUITE_P(, SqliteSource, ::testing::ValuesIn(kAccesses),
                         [](const ::testing::TestParamInfo<Access>& info) { return info.param.name; });

TEST(SqliteFile, OpensPathsWithChineseNamesGivenInTheNarrowCodePage) {
  TempDir dir;
  // 弓 and 叻 end in the bytes '}' and '{' in the narrow code page.
  const std::string utf8Path = codepage::NarrowToUtf8(dir.File("")) + "功能 弓叻.db";
  SqliteExec(utf8Path, "CREATE TABLE t (k TEXT); INSERT INTO t VALUES ('v');");
  for (const Access& access : kAccesses) {
    SCOPED_TRACE(access.name);
    // Passes over this entry only; GTEST_SKIP would end the test and lose the native case.
    if (!kOdbcOpensTestFiles && access.name == std::string("Odbc")) continue;
    // In the ODBC form the path stands in braces, so a parser that went byte by byte would take
    // the second byte of 弓 for the closing brace and cut the path short.
    std::unique_ptr<DataBackend> backend = OpenDataBackend(N(access.connectionString(utf8Path)));
    EXPECT_TRUE(backend->FindFirst("t", "k", "v"));
  }
}

TEST(SqliteFile, MissingFilesAndOtherFilesAreErrors) {
  TempDir dir;
  const std::string missing = dir.File("missing.db");
  std::string message = ErrorText([&] { OpenDataBackend("Provider=SQLite;Data Source=" + missing); });
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_NE(message.find("unable to open"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(missing));  // never created

  const std::string text = dir.File("text.db");
  // Bytes without the SQLite file header. SQLite itself reads a file only when first needed, yet
  // the error is expected from the open, not from a later lookup.
  test::WriteFileBytes(text, std::string(4096, 'x'));
  message = ErrorText([&] { OpenDataBackend("Provider=SQLite;Data Source=" + text); });
  EXPECT_NE(message.find("file is not a database"), std::string::npos) << message;
}

TEST(SqliteFile, AReplacedFileMakesTheSourceUnhealthy) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to replace a file that the source holds open";
#endif
  TempDir dir;
  const std::string path = dir.File("a.db");
  const std::string other = dir.File("b.db");
  SqliteExec(path, "CREATE TABLE t (k TEXT);");
  SqliteExec(other, "CREATE TABLE t (k TEXT);");
  std::unique_ptr<DataBackend> backend = OpenDataBackend("Provider=SQLite;Data Source=" + path);
  EXPECT_TRUE(backend->Healthy());
  // The open handle still refers to the old file, while the path now names another one. Both have
  // the same table, so only the file's identity can tell them apart.
  std::filesystem::rename(other, path);
  EXPECT_FALSE(backend->Healthy());
}

}  // namespace
}  // namespace zqx::data
