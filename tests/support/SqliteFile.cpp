/*
 * Runs SQL on a database file over a connection opened for that call, and reports errors as test
 * failures.
 */
#include "support/SqliteFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace zqx::test {

void SqliteExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // Copied and released before the last check, because a failing ASSERT_EQ returns at once.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

}  // namespace zqx::test
