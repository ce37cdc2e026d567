/*
 * Opens one ODBC connection and answers questions about the source behind it: its tables, a
 * table's columns and unique keys, and whether comparisons on a column drop trailing blanks. The
 * constructor connects first and then asks the driver what it is; the quoting marks, pattern
 * escape and SQLite flag it stores shape the later statements and catalog calls. Each query runs
 * on a scoped Statement of its own, and a failed query call ends in Fail, which turns the driver's
 * records into an Error and may mark the connection unhealthy.
 */
#include "lookup/data/OdbcBackend.h"

#include <sqlext.h>

#include <algorithm>
#include <iterator>

#include "lookup/data/OdbcHandles.h"
#include "lookup/data/OdbcText.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data {

using namespace odbc;

// A constructor that throws gets no destructor call, so each failure path here frees by hand the
// handles allocated so far, connection before environment.
OdbcBackend::OdbcBackend(const std::string& odbc, TimeLimits limits)
    : queryTimeout_(static_cast<SQLULEN>(limits.query.count())), format_(RegionalValueFormat()) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    env_ = SQL_NULL_HENV;
    throw Error(MessageId::OdbcUnavailable);
  }
  // The environment needs its ODBC version before a connection can be allocated from it; otherwise
  // the next SQLAllocHandle fails with a sequence error.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    dbc_ = SQL_NULL_HDBC;
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw Error(MessageId::OdbcUnavailable);
  }
  // The login limit has to be set before the connect it governs. Integer attributes travel by
  // value in the pointer argument.
  SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(limits.connect.count())), 0);
  SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(queryTimeout_), 0);
  const SqlText connectionString = SqlFromUtf8(odbc);
  SqlChar completed[1024];
  SQLSMALLINT completedLength = 0;
  SQLRETURN rc = ZQX_SQL(SQLDriverConnect)(dbc_, nullptr, Arg(connectionString), SQL_NTS, completed,
                                           std::size(completed), &completedLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // The message is copied out first, because the diagnostic records go away with the handle.
    std::string message = ReadDiagnostics(SQL_HANDLE_DBC, dbc_).text;
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw Error(MessageId::DriverCannotOpen, {message.empty() ? "The ODBC data source cannot be opened" : message});
  }
  connected_ = true;

  // A driver that cannot quote names reports a single blank here. Both marks then stay empty, and
  // QuoteName accepts plain names only.
  const std::string quote = InfoText(SQL_IDENTIFIER_QUOTE_CHAR);
  dbms_ = InfoText(SQL_DBMS_NAME);
  const std::string& dbms = dbms_;
  // A substring test, since the product name can carry a prefix, as in "Microsoft SQL Server".
  if (dbms.find("SQL Server") != std::string::npos) {
    quoteOpen_ = "[";
    quoteClose_ = "]";
  } else if (dbms == "SQLite") {
    // SQLite takes a double-quoted name that matches no column for a text
    // literal; a name in backticks is always a name.
    sqlite_ = true;
    quoteOpen_ = "`";
    quoteClose_ = "`";
  } else if (!quote.empty() && quote != " ") {
    quoteOpen_ = quote;
    quoteClose_ = quote;
  }
  patternEscape_ = InfoText(SQL_SEARCH_PATTERN_ESCAPE);
  // A driver that reads files says so (SQL_FILE_TABLE or SQL_FILE_CATALOG);
  // the SQLite driver is known by name as well.
  SQLUSMALLINT fileUsage = SQL_FILE_NOT_SUPPORTED;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_FILE_USAGE, &fileUsage, sizeof fileUsage, nullptr))) {
    fileUsage = SQL_FILE_NOT_SUPPORTED;
  }
  servesFile_ = sqlite_ || fileUsage != SQL_FILE_NOT_SUPPORTED || dbms == "ACCESS" || dbms == "EXCEL";
}

OdbcBackend::~OdbcBackend() {
  // ODBC refuses to free a connection that is still open, or an environment that still has a
  // connection, so the order is disconnect, connection, environment.
  if (connected_) SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

std::string OdbcBackend::InfoText(SQLUSMALLINT infoType) {
  SqlChar buffer[256] = {};
  SQLSMALLINT length = 0;  // in bytes
  // An answer the driver cannot give becomes an empty string, which callers treat as "not
  // supported". The length comes back in bytes and is divided into characters: with a two-byte
  // SqlChar, 20 bytes are 10 characters.
  if (!SQL_SUCCEEDED(ZQX_SQL(SQLGetInfo)(dbc_, infoType, buffer, sizeof buffer, &length))) return {};
  return Utf8FromSql(Reported(buffer, std::size(buffer), static_cast<SQLSMALLINT>(length / sizeof(SqlChar))));
}

void OdbcBackend::Fail(SQLSMALLINT handleType, SQLHANDLE handle) {
  // Read before the SQLGetConnectAttr below: when the failed handle is the connection itself, a
  // further call on it would replace its records.
  Diagnostics diagnostics = ReadDiagnostics(handleType, handle);
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (diagnostics.connectionLost ||
      (SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
       dead == SQL_CD_TRUE)) {
    // Nothing sets this back to true, so one lost connection makes Healthy() false for the rest of
    // the object's life.
    healthy_ = false;
  }
  throw Error(MessageId::DriverFailed, {diagnostics.text.empty() ? "The ODBC driver reported an error without a message"
                                                                : diagnostics.text});
}

std::string OdbcBackend::QuoteName(const std::string& utf8) const {
  if (quoteOpen_.empty()) {
    // No quoting in this source: only a plain name can be used safely.
    bool plain = !utf8.empty() && std::all_of(utf8.begin(), utf8.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain) throw Error(MessageId::NameNotQuotable, {utf8});
    return utf8;
  }
  // The SQLite driver skips only '...' and "..." when it counts the
  // parameter markers: a name holding '?' goes in double quotes there.
  const bool markerInName = sqlite_ && utf8.find('?') != std::string::npos;
  const std::string open = markerInName ? std::string("\"") : quoteOpen_;
  const std::string close = markerInName ? std::string("\"") : quoteClose_;
  std::string out = open;
  // Each closing mark inside the name is doubled so that it cannot end the name early: with
  // brackets, a]b becomes [a]]b]. The mark is compared as a whole string, because a driver may
  // report one longer than a character.
  for (std::size_t at = 0; at < utf8.size();) {
    if (utf8.compare(at, close.size(), close) == 0) {
      out += close + close;
      at += close.size();
    } else {
      out += utf8[at++];
    }
  }
  return out + close;
}

std::vector<std::string> OdbcBackend::TableNames() {
  Statement statement(dbc_, queryTimeout_);
  // Without a statement handle the reason for the failure is recorded on the connection, so that
  // is the handle to read.
  if (statement.get() == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
  const SqlText types = SqlFromUtf8("TABLE,VIEW");
  if (!SQL_SUCCEEDED(ZQX_SQL(SQLTables)(statement.get(), nullptr, 0, nullptr, 0, nullptr, 0, Arg(types),
                                        SQL_NTS))) {
    Fail(SQL_HANDLE_STMT, statement.get());
  }
  std::vector<std::string> names;
  std::string name, type;
  for (;;) {
    // Columns 3 and 4 of the SQLTables result are the table's name and type. They are read in
    // ascending order, as many drivers require of SQLGetData. The type is checked again so that a
    // driver that ignores the filter adds no other kinds.
    SQLRETURN rc = SQLFetch(statement.get());
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc) || !ReadText(statement.get(), 3, name) || !ReadText(statement.get(), 4, type)) {
      Fail(SQL_HANDLE_STMT, statement.get());
    }
    if (type == "TABLE" || type == "VIEW") names.push_back(name);
  }
  return names;
}

std::vector<std::string> OdbcBackend::FieldNames(const std::string& table) {
  Statement statement(dbc_, queryTimeout_);
  if (statement.get() == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
  // The table argument is a search pattern: its '_' and '%' are escaped so
  // that it matches the one table of that exact name.
  std::string pattern;
  // With a backslash as escape, my_table becomes my\_table. The escape itself is escaped too.
  // Going byte by byte is sound because '_' and '%' never occur inside a multi-byte UTF-8
  // character. Without an escape the name goes in unchanged and may match other tables as well.
  for (char c : codepage::NarrowToUtf8(table)) {
    if (!patternEscape_.empty() && (c == '_' || c == '%' || patternEscape_.find(c) != std::string::npos)) {
      pattern += patternEscape_;
    }
    pattern += c;
  }
  const SqlText tablePattern = SqlFromUtf8(pattern);
  if (!SQL_SUCCEEDED(ZQX_SQL(SQLColumns)(statement.get(), nullptr, 0, nullptr, 0, Arg(tablePattern), SQL_NTS,
                                         nullptr, 0))) {
    Fail(SQL_HANDLE_STMT, statement.get());
  }
  std::vector<std::string> names;
  std::string name;
  for (;;) {
    SQLRETURN rc = SQLFetch(statement.get());
    if (rc == SQL_NO_DATA) break;
    // Column 4 of the SQLColumns result is the column's name.
    if (!SQL_SUCCEEDED(rc) || !ReadText(statement.get(), 4, name)) Fail(SQL_HANDLE_STMT, statement.get());
    names.push_back(name);
  }
  return names;
}

std::vector<std::vector<std::string>> OdbcBackend::UniqueKeys(const std::string& utf8Table) {
  Statement statement(dbc_, queryTimeout_);
  if (statement.get() == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
  // Unlike the table argument of SQLColumns, this one is no search pattern, so the name goes in
  // without escapes.
  const SqlText table = SqlFromUtf8(utf8Table);
  if (!SQL_SUCCEEDED(ZQX_SQL(SQLStatistics)(statement.get(), nullptr, 0, nullptr, 0, Arg(table), SQL_NTS,
                                            SQL_INDEX_UNIQUE, SQL_QUICK))) {
    Fail(SQL_HANDLE_STMT, statement.get());
  }
  // One row per column of an index, in order within each index.
  std::vector<std::vector<std::string>> keys;
  std::string lastIndex;
  for (;;) {
    SQLRETURN rc = SQLFetch(statement.get());
    if (rc == SQL_NO_DATA) break;
    // The defaults describe a row to be skipped, so a value that the driver leaves unset for a
    // null never counts as a unique key.
    SQLSMALLINT nonUnique = 1, type = SQL_TABLE_STAT;
    SQLLEN nonUniqueNull = 0, typeNull = 0;
    SqlText index, column;
    if (!SQL_SUCCEEDED(rc) ||
        !SQL_SUCCEEDED(SQLGetData(statement.get(), 4, SQL_C_SSHORT, &nonUnique, 0, &nonUniqueNull)) ||
        !ReadSqlText(statement.get(), 6, index) ||
        !SQL_SUCCEEDED(SQLGetData(statement.get(), 7, SQL_C_SSHORT, &type, 0, &typeNull)) ||
        !ReadSqlText(statement.get(), 9, column)) {
      Fail(SQL_HANDLE_STMT, statement.get());
    }
    // The result can also hold a row of statistics on the table itself, which names no index and
    // has a null in NON_UNIQUE.
    if (type == SQL_TABLE_STAT || nonUniqueNull == SQL_NULL_DATA || nonUnique != SQL_FALSE) continue;
    const std::string name = Utf8FromSql(index);
    // A change of index name starts a new key: the rows (pk, a), (pk, b), (ux, c) give {a, b} and
    // {c}. This relies on the rows of one index being adjacent.
    if (keys.empty() || name != lastIndex) keys.emplace_back();
    lastIndex = name;
    keys.back().push_back(Utf8FromSql(column));
  }
  return keys;
}

bool OdbcBackend::TrailingBlanksIgnored(const std::string& table, const std::string& field) {
  // SQLite keeps a value of a CHAR(n) column as it was given and compares
  // every byte of it.
  if (sqlite_) return false;
  Statement statement(dbc_, queryTimeout_);
  SQLHSTMT handle = statement.get();
  if (handle == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
  // The condition is never true, so the statement yields the column's type without reading a row.
  // The select list has one column, hence types[0] below.
  const SqlText sql = SqlFromUtf8("SELECT " + QuoteName(codepage::NarrowToUtf8(field)) + " FROM " +
                                  QuoteName(codepage::NarrowToUtf8(table)) + " WHERE 1 = 0");
  if (!SQL_SUCCEEDED(ZQX_SQL(SQLExecDirect)(handle, Arg(sql), SQL_NTS))) Fail(SQL_HANDLE_STMT, handle);
  std::vector<std::string> names;
  std::vector<SQLSMALLINT> types;
  DescribeColumns(handle, names, types);
  // A fixed-width text column is padded with blanks, and a server compares
  // its values without them.
  return !types.empty() && (types[0] == SQL_CHAR || types[0] == SQL_WCHAR);
}

}  // namespace zqx::data
