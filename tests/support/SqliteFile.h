#pragma once
// SQLite database files for tests, made from SQL with libsqlite3.

#include <string>

namespace zqx::test {

// Runs SQL on the SQLite file at path (made when missing); fails the test on an error.
void SqliteExec(const std::string& path, const std::string& sql);

}  // namespace zqx::test
