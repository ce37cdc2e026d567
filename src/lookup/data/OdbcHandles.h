#pragma once
// The ODBC backend's statement handles and the driver's diagnostics.

#include <string>

#include "lookup/data/OdbcText.h"

namespace zqx::data::odbc {

// The diagnostic records of a handle: their message texts, one per line, and
// whether any of them tells that the connection is lost.
struct Diagnostics {
  std::string text;
  bool connectionLost = false;
};

Diagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Frees a statement handle at the end of a scope.
class Statement {
 public:
  // queryTimeout: seconds, the driver's own limit for each call on it.
  Statement(SQLHDBC dbc, SQLULEN queryTimeout);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }

 private:
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

}  // namespace zqx::data::odbc
