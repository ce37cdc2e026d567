#pragma once
// A data source reached through an ODBC driver (unixODBC on Linux, the
// system's driver manager on Windows). On Linux names and values cross the
// driver's ANSI entry points as UTF-8, which both the Unicode PostgreSQL
// driver and the SQLite driver take and return unchanged; on Windows they
// cross the wide entry points as UTF-16. The backend converts them from and
// to the narrow code page.

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "lookup/data/DataBackend.h"
#include "lookup/data/TimeLimits.h"
#include "lookup/data/ValueText.h"

namespace zqx::data {

// A value bound to a statement's parameter: UTF-8 text or a whole number.
using SqlValue = std::variant<std::string, std::int64_t>;

class OdbcBackend : public DataBackend {
 public:
  // odbc: the UTF-8 connection string for SQLDriverConnect; never prompts.
  // The limits become the driver's login, connection and query time-outs
  // (a driver may ignore them; the connection has deadlines of its own).
  // Throws zqx::Error with the driver's message.
  explicit OdbcBackend(const std::string& odbc, TimeLimits limits = {});
  ~OdbcBackend() override;
  OdbcBackend(const OdbcBackend&) = delete;
  OdbcBackend& operator=(const OdbcBackend&) = delete;

  std::vector<std::string> TableNames() override;
  std::vector<std::string> FieldNames(const std::string& table) override;
  std::optional<Row> FindFirst(const std::string& table, const std::string& field,
                               const std::string& value) override;
  // From PostgreSQL through a cursor, a batch at a time.
  void ForEachRow(const std::string& table, const std::function<void(const Row&)>& visit) override;
  // True for a fixed-width text column (SQL_CHAR, SQL_WCHAR), except in SQLite.
  bool TrailingBlanksIgnored(const std::string& table, const std::string& field) override;
  // False once an error showed that the connection is lost (SQLSTATE class
  // 08, or the driver reports the connection dead).
  bool Healthy() override { return healthy_; }
  // False for a file database behind its driver (SQLite, Access, Excel).
  bool MayBeKept() override { return !servesFile_; }

  // How the source quotes a name: [name] for SQL Server, `name` for SQLite,
  // the driver's identifier quote otherwise. The closing quote is doubled
  // inside a name.
  std::string QuoteName(const std::string& utf8) const;

  // Runs one statement (UTF-8) with `params` bound to its markers in order;
  // returns the rows it gave, every value as UTF-8 text (a null as empty).
  // Throws zqx::Error with the driver's message.
  std::vector<std::vector<std::string>> Execute(const std::string& utf8Sql, const std::vector<SqlValue>& params = {});

  // The columns of each unique key of a table (UTF-8 name), as the driver's
  // catalog lists them (a unique constraint is listed as its index).
  // Throws zqx::Error with the driver's message.
  std::vector<std::vector<std::string>> UniqueKeys(const std::string& utf8Table);

  // The server's product name as the driver gives it ("PostgreSQL", "SQLite").
  const std::string& DbmsName() const { return dbms_; }

 private:
  [[noreturn]] void Fail(SQLSMALLINT handleType, SQLHANDLE handle);
  std::string InfoText(SQLUSMALLINT infoType);
  std::string ReadValueText(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT type);
  // The names and types of a result's columns; the texts of its current row.
  void DescribeColumns(SQLHSTMT handle, std::vector<std::string>& names, std::vector<SQLSMALLINT>& types);
  std::vector<std::string> ReadRowTexts(SQLHSTMT handle, const std::vector<SQLSMALLINT>& types);
  // Runs a statement and visits each row of its result; returns how many.
  std::size_t VisitRows(const std::string& utf8Sql, const std::function<void(const Row&)>& visit);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool healthy_ = true;
  bool sqlite_ = false;
  bool servesFile_ = false;
  SQLULEN queryTimeout_ = 0;
  std::string quoteOpen_;
  std::string quoteClose_;
  std::string patternEscape_;
  std::string dbms_;
  ValueFormat format_;
};

}  // namespace zqx::data
