/*
 * Collects a handle's diagnostic records into one text and ties a statement handle's life to a
 * scope. A caller checks get() after construction, since a failed allocation does not throw.
 */
#include "lookup/data/OdbcHandles.h"

#include <sqlext.h>

namespace zqx::data::odbc {

Diagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  Diagnostics result;
  // Records are numbered from 1, and the first number without a record ends the loop.
  for (SQLSMALLINT record = 1;; ++record) {
    SqlChar state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SqlText buffer(1024, 0);
    SQLRETURN rc = ZQX_SQL(SQLGetDiagRec)(handleType, handle, record, state, &native, buffer.data(),
                                          static_cast<SQLSMALLINT>(buffer.size()), &length);
    // A message of 1500 characters does not fit in 1024, so the same record is read again into
    // 1501, the extra one for the terminator.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(buffer.size())) {
      buffer.assign(static_cast<std::size_t>(length) + 1, 0);
      rc = ZQX_SQL(SQLGetDiagRec)(handleType, handle, record, state, &native, buffer.data(),
                                  static_cast<SQLSMALLINT>(buffer.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    std::string message = Utf8FromSql(Reported(buffer.data(), buffer.size(), length));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // SQLSTATE class 08 covers connection errors, such as 08S01.
    if (state[0] == '0' && state[1] == '8') result.connectionLost = true;
    // A message already contained in the text is not added twice.
    if (!message.empty() && result.text.find(message) == std::string::npos) {
      if (!result.text.empty()) result.text += '\n';
      result.text += message;
    }
  }
  return result;
}

Statement::Statement(SQLHDBC dbc, SQLULEN queryTimeout) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_))) {
    handle_ = SQL_NULL_HSTMT;
    return;
  }
  SQLSetStmtAttr(handle_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(queryTimeout), 0);
}

Statement::~Statement() {
  if (handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

}  // namespace zqx::data::odbc
