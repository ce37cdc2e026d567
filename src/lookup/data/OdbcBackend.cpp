#include "lookup/data/OdbcBackend.h"

#include <sqlext.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "lookup/data/ValueText.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data {
namespace {

// The text that crosses the driver manager. On Windows the ANSI entry points
// take the system's ANSI code page, so the wide (W) entry points carry
// UTF-16 there; unixODBC's ANSI entry points carry UTF-8, which the drivers
// take and return unchanged. Everything else in this file is written once
// against these names.
#ifdef _WIN32
using SqlChar = SQLWCHAR;
constexpr SQLSMALLINT kCText = SQL_C_WCHAR;
#define ZQX_SQL(name) name##W

std::basic_string<SqlChar> SqlFromWide(const std::u16string& wide) {
  return {reinterpret_cast<const SqlChar*>(wide.data()), wide.size()};
}

std::basic_string<SqlChar> SqlFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::basic_string<SqlChar> wide(static_cast<std::size_t>(std::max(length, 0)), 0);
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      reinterpret_cast<wchar_t*>(wide.data()), length);
  return wide;
}

std::string Utf8FromSql(std::basic_string_view<SqlChar> text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::basic_string<SqlChar> SqlFromNarrow(std::string_view narrow) {
  return SqlFromWide(codepage::NarrowToUtf16(narrow));
}

std::string NarrowFromSql(std::basic_string_view<SqlChar> text) {
  return codepage::Utf16ToNarrow({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}
#else
using SqlChar = SQLCHAR;
constexpr SQLSMALLINT kCText = SQL_C_CHAR;
#define ZQX_SQL(name) name

std::basic_string<SqlChar> SqlFromUtf8(std::string_view utf8) { return {utf8.begin(), utf8.end()}; }

std::string Utf8FromSql(std::basic_string_view<SqlChar> text) { return {text.begin(), text.end()}; }

std::basic_string<SqlChar> SqlFromNarrow(std::string_view narrow) {
  return SqlFromUtf8(codepage::NarrowToUtf8(narrow));
}

std::string NarrowFromSql(std::basic_string_view<SqlChar> text) {
  return codepage::Utf8ToNarrow(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}
#endif

using SqlText = std::basic_string<SqlChar>;

// A driver-manager argument; the driver only reads it.
SqlChar* Arg(const SqlText& text) { return const_cast<SqlChar*>(text.c_str()); }

// The text of a zero-terminated buffer of `count` characters whose length the
// driver reported in characters. It ends at the terminator all the same: the
// SQLite driver's wide entry points report the length of the UTF-8 form.
SqlText Reported(const SqlChar* buffer, std::size_t count, SQLSMALLINT length) {
  const std::size_t most = std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), count - 1);
  return SqlText(buffer, std::find(buffer, buffer + most, SqlChar{0}));
}

// The diagnostic records of a handle: their message texts, one per line, and
// whether any of them tells that the connection is lost.
struct Diagnostics {
  std::string text;
  bool connectionLost = false;
};

Diagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  Diagnostics result;
  for (SQLSMALLINT record = 1;; ++record) {
    SqlChar state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SqlText buffer(1024, 0);
    SQLRETURN rc = ZQX_SQL(SQLGetDiagRec)(handleType, handle, record, state, &native, buffer.data(),
                                          static_cast<SQLSMALLINT>(buffer.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(buffer.size())) {
      buffer.assign(static_cast<std::size_t>(length) + 1, 0);
      rc = ZQX_SQL(SQLGetDiagRec)(handleType, handle, record, state, &native, buffer.data(),
                                  static_cast<SQLSMALLINT>(buffer.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    std::string message = Utf8FromSql(Reported(buffer.data(), buffer.size(), length));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (state[0] == '0' && state[1] == '8') result.connectionLost = true;
    if (!message.empty() && result.text.find(message) == std::string::npos) {
      if (!result.text.empty()) result.text += '\n';
      result.text += message;
    }
  }
  return result;
}

// Rows a PostgreSQL cursor hands over at a time, all of them in the driver's
// memory at once.
constexpr int kCursorBatchRows = 1000;

// Frees a statement handle at the end of a scope.
class Statement {
 public:
  // queryTimeout: seconds, the driver's own limit for each call on it.
  Statement(SQLHDBC dbc, SQLULEN queryTimeout) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_))) {
      handle_ = SQL_NULL_HSTMT;
      return;
    }
    SQLSetStmtAttr(handle_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(queryTimeout), 0);
  }
  ~Statement() {
    if (handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }

 private:
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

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

}  // namespace

OdbcBackend::OdbcBackend(const std::string& odbc, TimeLimits limits)
    : queryTimeout_(static_cast<SQLULEN>(limits.query.count())), format_(RegionalValueFormat()) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    env_ = SQL_NULL_HENV;
    throw Error(MessageId::OdbcUnavailable);
  }
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    dbc_ = SQL_NULL_HDBC;
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw Error(MessageId::OdbcUnavailable);
  }
  SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(limits.connect.count())), 0);
  SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(queryTimeout_), 0);
  const SqlText connectionString = SqlFromUtf8(odbc);
  SqlChar completed[1024];
  SQLSMALLINT completedLength = 0;
  SQLRETURN rc = ZQX_SQL(SQLDriverConnect)(dbc_, nullptr, Arg(connectionString), SQL_NTS, completed,
                                           std::size(completed), &completedLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    std::string message = ReadDiagnostics(SQL_HANDLE_DBC, dbc_).text;
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw Error(MessageId::DriverCannotOpen, {message.empty() ? "The ODBC data source cannot be opened" : message});
  }
  connected_ = true;

  const std::string quote = InfoText(SQL_IDENTIFIER_QUOTE_CHAR);
  dbms_ = InfoText(SQL_DBMS_NAME);
  const std::string& dbms = dbms_;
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
  if (connected_) SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

std::string OdbcBackend::InfoText(SQLUSMALLINT infoType) {
  SqlChar buffer[256] = {};
  SQLSMALLINT length = 0;  // in bytes
  if (!SQL_SUCCEEDED(ZQX_SQL(SQLGetInfo)(dbc_, infoType, buffer, sizeof buffer, &length))) return {};
  return Utf8FromSql(Reported(buffer, std::size(buffer), static_cast<SQLSMALLINT>(length / sizeof(SqlChar))));
}

void OdbcBackend::Fail(SQLSMALLINT handleType, SQLHANDLE handle) {
  Diagnostics diagnostics = ReadDiagnostics(handleType, handle);
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (diagnostics.connectionLost ||
      (SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
       dead == SQL_CD_TRUE)) {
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

namespace {

// The text of one column of the current row as the driver manager carries
// it; a null value gives the empty text. Long values are read in pieces.
bool ReadSqlText(SQLHSTMT statement, SQLUSMALLINT column, SqlText& text) {
  SqlChar buffer[1024];
  for (;;) {
    SQLLEN indicator = 0;  // in bytes
    SQLRETURN rc = SQLGetData(statement, column, kCText, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return false;
    if (indicator == SQL_NULL_DATA) break;
    const bool whole = indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof buffer);
    text.append(buffer, whole ? static_cast<std::size_t>(indicator) / sizeof(SqlChar) : std::size(buffer) - 1);
    if (rc == SQL_SUCCESS || whole) break;
  }
  return true;
}

// The narrow text of one column of the current row.
bool ReadText(SQLHSTMT statement, SQLUSMALLINT column, std::string& out) {
  SqlText text;
  if (!ReadSqlText(statement, column, text)) return false;
  out = NarrowFromSql(text);
  return true;
}

}  // namespace

std::vector<std::string> OdbcBackend::TableNames() {
  Statement statement(dbc_, queryTimeout_);
  if (statement.get() == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
  const SqlText types = SqlFromUtf8("TABLE,VIEW");
  if (!SQL_SUCCEEDED(ZQX_SQL(SQLTables)(statement.get(), nullptr, 0, nullptr, 0, nullptr, 0, Arg(types),
                                        SQL_NTS))) {
    Fail(SQL_HANDLE_STMT, statement.get());
  }
  std::vector<std::string> names;
  std::string name, type;
  for (;;) {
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
    if (!SQL_SUCCEEDED(rc) || !ReadText(statement.get(), 4, name)) Fail(SQL_HANDLE_STMT, statement.get());
    names.push_back(name);
  }
  return names;
}

std::vector<std::vector<std::string>> OdbcBackend::UniqueKeys(const std::string& utf8Table) {
  Statement statement(dbc_, queryTimeout_);
  if (statement.get() == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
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
    if (type == SQL_TABLE_STAT || nonUniqueNull == SQL_NULL_DATA || nonUnique != SQL_FALSE) continue;
    const std::string name = Utf8FromSql(index);
    if (keys.empty() || name != lastIndex) keys.emplace_back();
    lastIndex = name;
    keys.back().push_back(Utf8FromSql(column));
  }
  return keys;
}

namespace {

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

bool OdbcBackend::TrailingBlanksIgnored(const std::string& table, const std::string& field) {
  // SQLite keeps a value of a CHAR(n) column as it was given and compares
  // every byte of it.
  if (sqlite_) return false;
  Statement statement(dbc_, queryTimeout_);
  SQLHSTMT handle = statement.get();
  if (handle == SQL_NULL_HSTMT) Fail(SQL_HANDLE_DBC, dbc_);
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
