#pragma once
// The program's one database connection: a settable connection string, open,
// close, is-open; no login prompt; keep-connection off (it closes itself when
// the last query on it closes, and anything that needs it while closed opens
// it first).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lookup/data/DataBackend.h"
#include "lookup/data/FileBackends.h"
#include "lookup/data/SourceThread.h"
#include "lookup/data/TimeLimits.h"

namespace zqx::data {

// Reopening a server connection for every lookup is slow, so a connection
// that closes itself after a query keeps its physical data source for a while
// (like OLE DB's resource pooling): a later open with the same connection
// string takes it again when it is still healthy. Only a source that cannot
// go stale is kept (a server, or a file reader that checks the file's identity
// before each use; not a file behind an ODBC driver), and a kept one closes
// itself after the idle limit. An explicit Open() always makes a new one, so
// that a connection test tells the truth about the source, and an explicit
// Close() ends every kept one, so that nothing of the source stays open once
// its owner has closed it (Disconnect, a change of settings).
//
// Every connect and every call on the source has a time limit (TimeLimits,
// 30 s unless the connection string sets others): a source that does not
// answer in time is dropped, never reused, and the call fails with an error.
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

  // From any thread (a stop request): the call waiting on the source now,
  // and every later one until Close(), ends at once with zqx::Abort.
  void Interrupt() { interrupted_ = true; }

  // Open the connection first when it is closed, and leave it open.
  std::vector<std::string> TableNames();
  std::vector<std::string> FieldNames(const std::string& table);

 private:
  friend class Query;
  struct Kept {
    std::string connectionString;
    std::unique_ptr<SourceThread> source;
  };
  // What the file sources read, for every backend opened here; the lock
  // keeps two opening threads from making its caches at once.
  struct SharedReads {
    std::mutex mutex;
    FileReads reads;
  };

  void OpenBackend(bool reuseKept);
  // The close after the last query: the data source is kept for the next one.
  void CloseKeepingBackend();
  // The open source is gone (timed out, interrupted): queries on it no longer count.
  void DropBackend();
  // Whether a source may serve again; false when asking it fails.
  bool Reusable(SourceThread& source);
  // Runs an operation on the backend, opening the connection first when it
  // is closed. A kept backend whose server connection died while unused is
  // replaced once by a new one.
  template <typename Operation>
  auto Run(Operation operation);

  std::string connectionString_;
  std::shared_ptr<SharedReads> fileReads_ = std::make_shared<SharedReads>();
  std::unique_ptr<SourceThread> backend_;
  TimeLimits limits_;            // of the open source
  bool backendUntried_ = false;  // taken from the kept ones and not used since
  int openQueries_ = 0;
  unsigned generation_ = 0;  // counts the closes, so that a query outliving a close does not count
  std::chrono::steady_clock::duration poolIdleLimit_;
  std::vector<Kept> kept_;
  std::atomic<bool> interrupted_{false};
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
