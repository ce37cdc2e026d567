#pragma once
// The program's one database connection: a settable connection string, open,
// close, is-open; no login prompt; keep-connection off (it closes itself when
// the last query on it closes, and anything that needs it while closed opens
// it first).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookup/data/DataBackend.h"

namespace zqx::data {

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Only while closed: throws zqx::Error when the connection is open.
  void SetConnectionString(const std::string& narrow);
  const std::string& ConnectionString() const { return connectionString_; }

  void Open();   // throws zqx::Error with the provider's text; no-op when open
  void Close();  // no-op when closed
  bool IsOpen() const { return backend_ != nullptr; }

  // Open the connection first when it is closed, and leave it open.
  std::vector<std::string> TableNames();
  std::vector<std::string> FieldNames(const std::string& table);

 private:
  friend class Query;
  std::string connectionString_;
  std::unique_ptr<DataBackend> backend_;
  int openQueries_ = 0;
};

// A query on the connection for one lookup: the rows of `table` whose `field`
// equals a bound text value. Opening it opens the connection when closed;
// destroying it closes the connection when no other query on it is open.
class Query {
 public:
  explicit Query(Connection& connection);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Runs the lookup; throws zqx::Error with the source's text.
  void Open(const std::string& table, const std::string& field, const std::string& value);
  bool IsEmpty() const { return !row_.has_value(); }
  // The first row's text of a column; throws zqx::Error when the row lacks it.
  const std::string& FieldText(const std::string& column) const;

 private:
  Connection& connection_;
  bool counted_ = false;
  std::optional<Row> row_;
};

}  // namespace zqx::data
