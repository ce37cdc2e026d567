#pragma once
// The program's one database connection: a settable connection string, open,
// close, is-open; no login prompt; keep-connection off (it closes itself when
// the last query on it closes, and anything that needs it while closed opens
// it first).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookup/data/DataBackend.h"
#include "lookup/data/FileBackends.h"

namespace zqx::data {

// Reopening a server connection for every lookup is slow, so a connection
// that closes itself after a query keeps its physical data source for a while
// (like OLE DB's resource pooling): a later open with the same connection
// string takes it again when it is still healthy. An explicit Open() always
// makes a new one, so that a connection test tells the truth about the source,
// and an explicit Close() ends every kept one, so that nothing of the source
// stays open once its owner has closed it (Disconnect, a change of settings).
class Connection {
 public:
  // poolIdleLimit: how long a kept data source may stay unused.
  explicit Connection(std::chrono::steady_clock::duration poolIdleLimit = std::chrono::seconds(60));
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Only while closed: throws zqx::Error when the connection is open.
  void SetConnectionString(const std::string& narrow);
  const std::string& ConnectionString() const { return connectionString_; }

  void Open();   // throws zqx::Error with the provider's text; no-op when open
  void Close();  // also ends the kept data sources, even when already closed
  bool IsOpen() const { return backend_ != nullptr; }

  // Open the connection first when it is closed, and leave it open.
  std::vector<std::string> TableNames();
  std::vector<std::string> FieldNames(const std::string& table);

 private:
  friend class Query;
  struct Kept {
    std::string connectionString;
    std::unique_ptr<DataBackend> backend;
    std::chrono::steady_clock::time_point since;
  };

  void OpenBackend(bool reuseKept);
  // The close after the last query: the data source is kept for the next one.
  void CloseKeepingBackend();
  // Ends the kept data sources unused longer than the limit.
  void DropIdleBackends();
  // Runs an operation on the backend, opening the connection first when it
  // is closed. A kept backend whose server connection died while unused is
  // replaced once by a new one.
  template <typename Operation>
  auto Run(Operation operation);

  std::string connectionString_;
  FileReads fileReads_;  // what the file sources read, for every backend opened here
  std::unique_ptr<DataBackend> backend_;
  bool backendUntried_ = false;  // taken from the kept ones and not used since
  int openQueries_ = 0;
  unsigned generation_ = 0;  // counts the closes, so that a query outliving a close does not count
  std::chrono::steady_clock::duration poolIdleLimit_;
  std::vector<Kept> kept_;
};

// A query on the connection for one lookup: the rows of `table` whose `field`
// equals a bound text value. Opening it opens the connection when closed;
// destroying it closes the connection when no other query on it is open
// (keeping its data source for the next lookup).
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
  unsigned generation_ = 0;
  std::optional<Row> row_;
};

}  // namespace zqx::data
