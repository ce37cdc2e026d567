// The ODBC backend's statements that read rows: lookups, whole tables and
// any statement with its parameters, each value read as its column's type.

#include "lookup/data/OdbcBackend.h"

#include <sqlext.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "lookup/data/OdbcHandles.h"
#include "lookup/data/OdbcText.h"
#include "lookup/data/ValueText.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data {

using namespace odbc;

namespace {

// Rows a PostgreSQL cursor hands over at a time, all of them in the driver's
// memory at once.
constexpr int kCursorBatchRows = 1000;

bool IsDecimal(SQLSMALLINT type) { return type == SQL_DECIMAL || type == SQL_NUMERIC; }
bool IsDateTime(SQLSMALLINT type) {
  return type == SQL_TYPE_DATE || type == SQL_TYPE_TIMESTAMP || type == SQL_DATE || type == SQL_TIMESTAMP;
}
bool IsTime(SQLSMALLINT type) { return type == SQL_TYPE_TIME || type == SQL_TIME; }
bool IsCharacter(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
         type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// The truth value of a boolean that a driver hands over as text (the
// PostgreSQL driver does so by default: "1" and "0").
std::optional<bool> TruthOf(std::string_view text) {
  if (text == "1" || text == "t" || text == "true" || text == "True") return true;
  if (text == "0" || text == "f" || text == "false" || text == "False") return false;
  return std::nullopt;
}

// The source's own name of a column's type ("bool", "varchar"), lower case.
std::string ColumnTypeName(SQLHSTMT handle, SQLUSMALLINT column) {
  SqlChar name[64] = {};
  SQLSMALLINT length = 0;  // in bytes
  if (!SQL_SUCCEEDED(ZQX_SQL(SQLColAttribute)(handle, column, SQL_DESC_TYPE_NAME, name, sizeof name, &length,
                                              nullptr))) {
    return {};
  }
  return AsciiLowered(
      Utf8FromSql(Reported(name, std::size(name), static_cast<SQLSMALLINT>(length / sizeof(SqlChar)))));
}

bool IsBooleanTypeName(const std::string& name) { return name == "bool" || name == "boolean"; }

}  // namespace

// One column of the current row in the one value text (ValueText.h), read
// as the typed value where the column's type has one.
std::string OdbcBackend::ReadValueText(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT type) {
  SQLLEN indicator = 0;
  // Reads the value into `value`; false for a null.
  const auto read = [&](SQLSMALLINT cType, auto& value) {
    if (!SQL_SUCCEEDED(SQLGetData(handle, column, cType, &value, sizeof value, &indicator))) {
      Fail(SQL_HANDLE_STMT, handle);
    }
    return indicator != SQL_NULL_DATA;
  };
  if (type == SQL_REAL) {
    SQLREAL number = 0;
    return read(SQL_C_FLOAT, number) ? FormatReal(number, kSingleDigits, format_) : std::string();
  }
  if (type == SQL_FLOAT || type == SQL_DOUBLE) {
    SQLDOUBLE number = 0;
    return read(SQL_C_DOUBLE, number) ? FormatReal(number, kDoubleDigits, format_) : std::string();
  }
  if (type == SQL_BIT) {
    unsigned char bit = 0;
    return read(SQL_C_BIT, bit) ? FormatBoolean(bit != 0) : std::string();
  }
  if (IsDateTime(type)) {
    SQL_TIMESTAMP_STRUCT when{};
    if (!read(SQL_C_TYPE_TIMESTAMP, when)) return {};
    return FormatDateTime({when.year, when.month, when.day, when.hour, when.minute, when.second, true}, format_);
  }
  if (IsTime(type)) {
    SQL_TIME_STRUCT when{};
    if (!read(SQL_C_TYPE_TIME, when)) return {};
    return FormatDateTime({0, 0, 0, when.hour, when.minute, when.second, false}, format_);
  }
  std::string text;
  if (!ReadText(handle, column, text)) Fail(SQL_HANDLE_STMT, handle);
  if (IsDecimal(type)) return FormatDecimal(std::move(text), format_);
  if (IsCharacter(type) && !text.empty() && IsBooleanTypeName(ColumnTypeName(handle, column))) {
    if (const std::optional<bool> truth = TruthOf(text)) return FormatBoolean(*truth);
  }
  return text;
}

std::optional<Row> OdbcBackend::FindFirst(const std::string& table, const std::string& field,
                                          const std::string& value) {
  // A statement for each lookup: re-executing a kept statement with a row
  // limit returns rows of the previous lookup in the SQLite driver.
  Statement statement(dbc_, queryTimeout_);
  SQLHSTMT handle = statement.get();
  if (handle == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
  // Only the first row is used: the driver need not fetch more.
  SQLSetStmtAttr(handle, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(1), 0);
  // A character parameter: the PostgreSQL driver sends it untyped, so the
  // server reads it as the compared column's type ("42" against an integer).
  SqlText text = SqlFromNarrow(value);
  SQLLEN length = static_cast<SQLLEN>(text.size() * sizeof(SqlChar));  // in bytes
  const SqlText sql = SqlFromUtf8("SELECT * FROM " + QuoteName(codepage::NarrowToUtf8(table)) + " WHERE " +
                                  QuoteName(codepage::NarrowToUtf8(field)) + " = ?");
  if (!SQL_SUCCEEDED(SQLBindParameter(handle, 1, SQL_PARAM_INPUT, kCText, SQL_VARCHAR,
                                      std::max<SQLULEN>(text.size(), 1), 0, text.data(), length, &length)) ||
      !SQL_SUCCEEDED(ZQX_SQL(SQLExecDirect)(handle, Arg(sql), SQL_NTS))) {
    Fail(SQL_HANDLE_STMT, handle);
  }
  SQLRETURN rc = SQLFetch(handle);
  if (rc == SQL_NO_DATA) return std::nullopt;
  if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_STMT, handle);
  std::vector<std::string> names;
  std::vector<SQLSMALLINT> types;
  DescribeColumns(handle, names, types);
  return Row(std::move(names), ReadRowTexts(handle, types));
}

void OdbcBackend::DescribeColumns(SQLHSTMT handle, std::vector<std::string>& names, std::vector<SQLSMALLINT>& types) {
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(handle, &count))) Fail(SQL_HANDLE_STMT, handle);
  for (SQLUSMALLINT column = 1; column <= count; ++column) {
    SqlChar name[512] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(ZQX_SQL(SQLDescribeCol)(handle, column, name, std::size(name), &nameLength, &type, &size,
                                               &digits, &nullable))) {
      Fail(SQL_HANDLE_STMT, handle);
    }
    names.push_back(NarrowFromSql(Reported(name, std::size(name), nameLength)));
    types.push_back(type);
  }
}

std::vector<std::string> OdbcBackend::ReadRowTexts(SQLHSTMT handle, const std::vector<SQLSMALLINT>& types) {
  std::vector<std::string> texts;
  texts.reserve(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    texts.push_back(ReadValueText(handle, static_cast<SQLUSMALLINT>(i + 1), types[i]));
  }
  return texts;
}

std::size_t OdbcBackend::VisitRows(const std::string& utf8Sql, const std::function<void(const Row&)>& visit) {
  Statement statement(dbc_, queryTimeout_);
  SQLHSTMT handle = statement.get();
  if (handle == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
  const SqlText sql = SqlFromUtf8(utf8Sql);
  if (!SQL_SUCCEEDED(ZQX_SQL(SQLExecDirect)(handle, Arg(sql), SQL_NTS))) Fail(SQL_HANDLE_STMT, handle);
  std::vector<std::string> names;
  std::vector<SQLSMALLINT> types;
  DescribeColumns(handle, names, types);
  std::size_t visited = 0;
  for (;; ++visited) {
    SQLRETURN rc = SQLFetch(handle);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_STMT, handle);
    visit(Row(names, ReadRowTexts(handle, types)));
  }
  return visited;
}

void OdbcBackend::ForEachRow(const std::string& table, const std::function<void(const Row&)>& visit) {
  const std::string select = "SELECT * FROM " + QuoteName(codepage::NarrowToUtf8(table));
  if (dbms_ != "PostgreSQL") {
    VisitRows(select, visit);
    return;
  }
  // The PostgreSQL driver holds a statement's whole result in memory: a
  // cursor hands the table over in batches instead. A cursor lives in a
  // transaction, which only reads and is rolled back at the end.
  if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)), 0))) {
    Fail(SQL_HANDLE_DBC, dbc_);
  }
  const auto endTransaction = [this] {
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)),
                      0);
  };
  try {
    Execute("DECLARE zqx_all_rows NO SCROLL CURSOR FOR " + select);
    const std::string fetch = "FETCH FORWARD " + std::to_string(kCursorBatchRows) + " FROM zqx_all_rows";
    while (VisitRows(fetch, visit) > 0) {
    }
  } catch (...) {
    endTransaction();
    throw;
  }
  endTransaction();
}

std::vector<std::vector<std::string>> OdbcBackend::Execute(const std::string& utf8Sql,
                                                           const std::vector<SqlValue>& params) {
  Statement statement(dbc_, queryTimeout_);
  SQLHSTMT handle = statement.get();
  if (handle == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
  // The bound buffers stay in place until the statement has run.
  std::vector<SqlText> texts(params.size());
  std::vector<SQLBIGINT> numbers(params.size());
  std::vector<SQLLEN> lengths(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto marker = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
      numbers[i] = *number;
      lengths[i] = 0;
      rc = SQLBindParameter(handle, marker, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &numbers[i], 0,
                            &lengths[i]);
    } else {
      // Untyped for the PostgreSQL driver, so the server reads it as its column's type.
      texts[i] = SqlFromUtf8(std::get<std::string>(params[i]));
      lengths[i] = static_cast<SQLLEN>(texts[i].size() * sizeof(SqlChar));
      rc = SQLBindParameter(handle, marker, SQL_PARAM_INPUT, kCText, SQL_VARCHAR,
                            std::max<SQLULEN>(texts[i].size(), 1), 0, texts[i].data(), lengths[i], &lengths[i]);
    }
    if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_STMT, handle);
  }
  const SqlText sql = SqlFromUtf8(utf8Sql);
  const SQLRETURN ran = ZQX_SQL(SQLExecDirect)(handle, Arg(sql), SQL_NTS);
  std::vector<std::vector<std::string>> rows;
  if (ran == SQL_NO_DATA) return rows;  // a change that touched no row
  if (!SQL_SUCCEEDED(ran)) Fail(SQL_HANDLE_STMT, handle);
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(handle, &count))) Fail(SQL_HANDLE_STMT, handle);
  if (count == 0) return rows;
  for (;;) {
    const SQLRETURN rc = SQLFetch(handle);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_STMT, handle);
    std::vector<std::string> row;
    for (SQLUSMALLINT column = 1; column <= count; ++column) {
      SqlText text;
      if (!ReadSqlText(handle, column, text)) Fail(SQL_HANDLE_STMT, handle);
      row.push_back(Utf8FromSql(text));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zqx::data
