#pragma once
// A SQLite database file read through libsqlite3.

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "lookup/data/DataBackend.h"
#include "lookup/data/ValueText.h"

namespace zqx::data {

class SqliteBackend : public DataBackend {
 public:
  // path: UTF-8 path of an existing database file. Throws zqx::Error with
  // SQLite's message when it cannot be opened or is no database.
  explicit SqliteBackend(const std::string& path);
  ~SqliteBackend() override;
  SqliteBackend(const SqliteBackend&) = delete;
  SqliteBackend& operator=(const SqliteBackend&) = delete;

  std::vector<std::string> TableNames() override;
  std::vector<std::string> FieldNames(const std::string& table) override;
  std::optional<Row> FindFirst(const std::string& table, const std::string& field,
                               const std::string& value) override;
  void ForEachRow(const std::string& table, const std::function<void(const Row&)>& visit) override;
  // False after an I/O or corruption error, or once the path names another
  // file than the one opened (the database was replaced or removed).
  bool Healthy() override;

 private:
  [[noreturn]] void Fail(int rc);
  sqlite3_stmt* Prepare(const std::string& sql, bool keep);
  // The texts of the first column of every row the statement gives.
  std::vector<std::string> FirstColumnTexts(sqlite3_stmt* statement);

  std::string path_;
  sqlite3* db_ = nullptr;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  bool healthy_ = true;
  ValueFormat format_;
  // The last lookup's statement, kept for the next lookup on the same table and field.
  std::string lookupTable_;
  std::string lookupField_;
  sqlite3_stmt* lookup_ = nullptr;
};

}  // namespace zqx::data
