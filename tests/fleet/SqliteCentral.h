#pragma once
// Central records for the fleet's tests: a scan's record, and a central
// database in a SQLite file reached through the SQLite ODBC driver.

#include <string>
#include <vector>

#include "fleet/ScanRecord.h"
#include "lookup/data/OdbcBackend.h"
#include "support/OdbcFilePath.h"

namespace zqx {

using Rows = std::vector<std::vector<std::string>>;

inline ScanRecord Scan(const std::string& value, const std::string& station = "till-1") {
  return {station, 0, "2026-12-16T09:30:05.123+08:00", value, "found", "正確", 12, ""};
}

// The connection string of a SQLite database through the SQLite ODBC driver.
inline std::string SqliteOdbc(const std::string& path) {
  return "Driver=SQLite3;Database=" + test::OdbcFilePath(path);
}

// The central table as the server holds it: station, sequence, value.
inline Rows CentralRows(const std::string& odbc, const std::string& table = "zqx_scans") {
  data::OdbcBackend server(odbc);
  return server.Execute("SELECT station, sequence, value FROM " + server.QuoteName(table) +
                        " ORDER BY station, sequence");
}

}  // namespace zqx
