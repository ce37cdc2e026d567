// One text form of a value whatever the source: the formatter itself, and
// the same values read from a SQLite file, the same file through the SQLite
// ODBC driver, a PostgreSQL server and an Excel workbook.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lookup/data/DataBackend.h"
#include "lookup/data/FileBackends.h"
#include "lookup/data/ValueText.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"
#include "support/XlsFile.h"

namespace zqx::data {
namespace {

// Pins one spelling for each value, first on the formatting functions called directly and then on
// the texts a data backend returns for a row. The formatter test needs no data source. The others
// share the fixture SameValueEverywhere, whose SetUp writes a SQLite table; two tests open that
// one file by different connection strings, while the PostgreSQL and Excel tests fill a table of
// their own with equal values. ExpectSameTexts then holds each backend to the one list in
// kExpected.
TEST(ValueText, FormatsEveryKindOfValue) {
  const ValueFormat plain;
  // The members are the decimal mark, the date separator and the time separator, so -2.5 reads
  // -2,5 and a time reads 13.05.09.
  const ValueFormat comma{',', "-", "."};
  struct Case {
    std::string text;
    std::string expected;
  };
  // A double is cut to 15 significant digits, which hides the binary tail: 3.3000000000000003
  // reads 3.3. Decimals arrive as text and keep their trailing zero. The last member of the date
  // parts tells whether there is a date; a date whose time is all zero prints without the time.
  const std::vector<Case> cases = {
      {FormatReal(3.3000000000000003, kDoubleDigits, plain), "3.3"},
      {FormatReal(0.1 + 0.2, kDoubleDigits, plain), "0.3"},
      {FormatReal(3.14159265358979, kDoubleDigits, plain), "3.14159265358979"},
      {FormatReal(0.1f, kSingleDigits, plain), "0.1"},
      {FormatReal(0.1f, kDoubleDigits, plain), "0.100000001490116"},  // a single read as a double
      {FormatReal(-0.0, kDoubleDigits, plain), "0"},
      {FormatReal(1e10, kDoubleDigits, plain), "10000000000"},
      {FormatReal(1e21, kDoubleDigits, plain), "1e+21"},
      {FormatReal(-2.5, kDoubleDigits, comma), "-2,5"},
      {FormatDecimal("12.50", plain), "12.50"},
      {FormatDecimal("-0.10", comma), "-0,10"},
      {FormatBoolean(true), "True"},
      {FormatBoolean(false), "False"},
      {FormatDateTime({2024, 1, 31, 13, 5, 9, true}, plain), "2024/01/31 13:05:09"},
      {FormatDateTime({2024, 1, 31, 0, 0, 0, true}, plain), "2024/01/31"},
      {FormatDateTime({0, 0, 0, 8, 30, 0, false}, plain), "08:30:00"},
      {FormatDateTime({2024, 1, 31, 13, 5, 9, true}, comma), "2024-01-31 13.05.09"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);

  // A dash stands for a text the parser refuses, such as month 13, hour 25 or a trailing letter.
  // Seconds may be left out and count as 0.
  const std::vector<std::pair<std::string, std::string>> iso = {
      {"2024-01-31", "2024/01/31"},          {"2024-01-31 13:05:09", "2024/01/31 13:05:09"},
      {"2024-01-31T13:05", "2024/01/31 13:05:00"}, {"2024-01-31 00:00:00.000", "2024/01/31"},
      {"08:30:00", "08:30:00"},              {"2024-13-01", "-"},
      {"2024-01-31x", "-"},                  {"31/01/2024", "-"},
      {"", "-"},                             {"2024-01-31 25:00:00", "-"},
      // Only digits make a field: a sign keeps the text as it is.
      {"-1:30", "-"},                        {"2024-01-05 -1:-5", "-"},
      {"+1:30:00", "-"},                     {"2024-01-05 01:-5", "-"},
      {"2024--1-05", "-"},                   {"08:30:-1", "-"},
  };
  for (const auto& [text, expected] : iso) {
    const std::optional<DateTimeParts> parts = ParseIsoDateTime(text);
    EXPECT_EQ(parts ? FormatDateTime(*parts, plain) : "-", expected) << text;
  }
}

// The values every source holds, and how each must read.
const std::map<std::string, std::string> kExpected = {
    {"d1", "3.3"},         {"d2", "0.3"},         {"pi", "3.14159265358979"},
    {"day", "2024/01/31"}, {"at", "2024/01/31 13:05:09"}, {"midnight", "2024/01/31"},
};

// The row whose key is 'k' through a backend, column by column.
void ExpectSameTexts(DataBackend& backend, const std::string& table) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  std::optional<Row> row = backend.FindFirst(table, "key", "k");
  ASSERT_TRUE(row);
  for (const auto& [column, text] : kExpected) EXPECT_EQ(row->Text(column), text) << column;
}

class SameValueEverywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    // SQLite has no date type: the three dates stay text, and only the declared column type marks
    // them as dates.
    test::SqliteExec(db_, R"sql(
      CREATE TABLE v (key TEXT, d1 REAL, d2 DOUBLE, pi REAL, day DATE, at DATETIME, midnight TIMESTAMP);
      INSERT INTO v VALUES ('k', 3.3000000000000003, 0.1 + 0.2, 3.14159265358979,
                            '2024-01-31', '2024-01-31 13:05:09', '2024-01-31 00:00:00');)sql");
  }
  // Declared before db_, whose initializer calls it.
  test::TempDir dir_;
  std::string db_ = dir_.File("v.db");
};

TEST_F(SameValueEverywhere, SqliteFile) { ExpectSameTexts(*OpenDataBackend("Provider=SQLite;Data Source=" + db_), "v"); }

TEST_F(SameValueEverywhere, SqliteFileThroughOdbc) {
  ExpectSameTexts(*OpenDataBackend("Driver=SQLite3;Database=" + db_), "v");
}

TEST_F(SameValueEverywhere, PostgreSql) {
  if (test::TestServerAddress().port.empty()) ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server");
  test::PgDatabase pg(test::TestServerAddress());
  // Without the casts PostgreSQL would add 0.1 and 0.2 as exact decimals and get 0.3; as float8
  // the sum has the binary tail that the formatter must remove.
  pg.Exec(R"sql(
    CREATE TABLE v (key text, d1 double precision, d2 double precision, pi double precision, day date,
                    at timestamp, midnight timestamp, single real, amount numeric(8,2), t time, yes boolean, no boolean);
    INSERT INTO v VALUES ('k', 3.3000000000000003, 0.1::float8 + 0.2::float8, 3.14159265358979, '2024-01-31',
                          '2024-01-31 13:05:09', '2024-01-31 00:00:00', 0.1, 12.50, '08:30:00', true, false);)sql");
  auto backend = OpenDataBackend(pg.OdbcString());
  ExpectSameTexts(*backend, "v");
  // The types only a server has: a single, a decimal as stored, a time of
  // day, booleans (which the driver hands over as the texts 1 and 0).
  std::optional<Row> row = backend->FindFirst("v", "key", "k");
  ASSERT_TRUE(row);
  // Must be rounded as a single; with the digits of a double it would read 0.100000001490116.
  EXPECT_EQ(row->Text("single"), "0.1");
  EXPECT_EQ(row->Text("amount"), "12.50");
  EXPECT_EQ(row->Text("t"), "08:30:00");
  EXPECT_EQ(row->Text("yes"), "True");
  EXPECT_EQ(row->Text("no"), "False");
}

TEST_F(SameValueEverywhere, ExcelWorkbook) {
  const std::string xls = dir_.File("v.xls");
  // The first row gives the column names. Excel keeps dates as numbers, so 'day' and 'midnight'
  // are the same number and must read alike.
  test::WriteWorkbook(dir_, xls, R"(
sheet = wb.add_sheet('v')
rows = [['key', 'd1', 'd2', 'pi', 'day', 'at', 'midnight'],
        ['k', 3.3000000000000003, 0.1 + 0.2, 3.14159265358979, datetime.date(2024, 1, 31),
         datetime.datetime(2024, 1, 31, 13, 5, 9), datetime.datetime(2024, 1, 31)]]
for r, row in enumerate(rows):
  for c, value in enumerate(row):
    put(sheet, r, c, value)
)");
  FileReads reads;
  // The sheet v is addressed as the table v$.
  ExpectSameTexts(*OpenExcelBackend(xls, reads), "v$");
}

}  // namespace
}  // namespace zqx::data
