/*
 * Runs a connection's calls on a SourceThread and decides when that source is opened, kept or
 * dropped. TableNames, FieldNames and Query::Open hand a lambda to Run, which opens a source if
 * there is none, waits for the result under the query limit and, on failure, reports the error,
 * drops the source or tries once more. Query and Connection share openQueries_ and generation_:
 * when the last counted query is destroyed, the source moves from backend_ to kept_, where
 * OpenBackend finds it by connection string.
 */
#include "lookup/data/Connection.h"

#include <algorithm>
#include <type_traits>

#include "lookup/data/ConnectionString.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data {
namespace {

// Data sources kept at most; the oldest goes first.
constexpr std::size_t kMaxKept = 4;

}  // namespace

Connection::Connection(std::chrono::steady_clock::duration poolIdleLimit) : poolIdleLimit_(poolIdleLimit) {}

Connection::~Connection() = default;

void Connection::SetConnectionString(const std::string& narrow) {
  if (IsOpen()) throw Error("Operation is not allowed when the connection is open");
  connectionString_ = narrow;
}

void Connection::Open() {
  if (!IsOpen()) OpenBackend(false);
}

void Connection::OpenBackend(bool reuseKept) {
  limits_ = DataSourceTimeLimits(connectionString_);
  auto kept = std::find_if(kept_.begin(), kept_.end(),
                           [&](const Kept& k) { return k.connectionString == connectionString_; });
  if (kept != kept_.end()) {
    // Taken out of the list whatever happens next: a source that is not reused ends with this
    // block, before a new one is opened for the same string.
    std::unique_ptr<SourceThread> source = std::move(kept->source);
    kept_.erase(kept);
    if (reuseKept && source->Reclaim() && Reusable(*source)) {
      backend_ = std::move(source);
      backendUntried_ = true;
      return;
    }
  }
  // OpenDataBackend keeps passwords out of its errors itself.
  auto open = [connectionString = connectionString_, shared = fileReads_] {
    // The lambda holds its own copy of the string and a share of the reads, so neither depends on
    // this Connection still being there while the opening runs.
    std::lock_guard lock(shared->mutex);
    return OpenDataBackend(connectionString, shared->reads);
  };
  backend_ = std::make_unique<SourceThread>(open, limits_.connect, interrupted_);
  backendUntried_ = false;
}

bool Connection::Reusable(SourceThread& source) {
  try {
    return source.Call<bool>([](DataBackend& backend) { return backend.Healthy() && backend.MayBeKept(); },
                             limits_.query);
  } catch (const Error&) {
    return false;
  }
}

void Connection::Close() {
  CloseKeepingBackend();
  kept_.clear();
  interrupted_ = false;
}

void Connection::DropBackend() {
  // With two queries open, openQueries_ goes from 2 to 0 here; their destructors then see another
  // generation and leave the count alone instead of taking it below zero.
  ++generation_;
  openQueries_ = 0;
  backend_.reset();
  backendUntried_ = false;
}

void Connection::CloseKeepingBackend() {
  if (!backend_) return;
  ++generation_;
  openQueries_ = 0;
  std::unique_ptr<SourceThread> source = std::move(backend_);
  backendUntried_ = false;
  if (poolIdleLimit_ > std::chrono::steady_clock::duration::zero() && source->KeepableAfterLastCall()) {
    // This leaves one entry at most per connection string. New entries go to the back, so the
    // front is the oldest when a fifth is added.
    std::erase_if(kept_, [&](const Kept& k) { return k.connectionString == connectionString_; });
    source->KeepFor(poolIdleLimit_);
    kept_.push_back({connectionString_, std::move(source)});
    if (kept_.size() > kMaxKept) kept_.erase(kept_.begin());
  }
}

template <typename Operation>
auto Connection::Run(Operation operation) {
  using Result = std::invoke_result_t<Operation, DataBackend&>;
  if (!backend_) OpenBackend(true);
  auto scrubbed = [&](const Error& e) {
    return ScrubbedError(e, codepage::NarrowToUtf8(connectionString_));
  };
  try {
    Result result = backend_->Call<Result>(operation, limits_.query);
    backendUntried_ = false;
    return result;
  } catch (const Abort&) {
    DropBackend();
    throw;
  } catch (const Error& e) {
    if (backend_->Broken()) {
      DropBackend();  // timed out: never asked again
      throw scrubbed(e);
    }
    // An untried kept source that is no longer keepable falls through to the second attempt; any
    // other error is reported as it came, with passwords removed.
    if (!backendUntried_ || backend_->KeepableAfterLastCall()) {
      backendUntried_ = false;
      throw scrubbed(e);
    }
  }
  // A kept data source whose server connection died while it was unused
  // (a restarted server): once more on a new one.
  backend_.reset();
  // generation_ stays as it is, so a query waiting in this call still counts on the new source.
  OpenBackend(false);
  try {
    return backend_->Call<Result>(operation, limits_.query);
  } catch (const Abort&) {
    DropBackend();
    throw;
  } catch (const Error& e) {
    if (backend_->Broken()) DropBackend();
    throw scrubbed(e);
  }
}

std::vector<std::string> Connection::TableNames() {
  return Run([](DataBackend& backend) { return backend.TableNames(); });
}

std::vector<std::string> Connection::FieldNames(const std::string& table) {
  // Copies: a call that runs past its limit outlives this frame.
  return Run([table](DataBackend& backend) { return backend.FieldNames(table); });
}

Query::Query(Connection& connection) : connection_(connection) {}

Query::~Query() {
  if (counted_ && generation_ == connection_.generation_ && --connection_.openQueries_ == 0) {
    connection_.CloseKeepingBackend();
  }
}

void Query::Open(const std::string& table, const std::string& field, const std::string& value) {
  row_.reset();
  // A query opened again on the same source is counted once; after a close or a drop it is counted
  // anew.
  if (!counted_ || generation_ != connection_.generation_) {
    if (!connection_.IsOpen()) connection_.OpenBackend(true);
    counted_ = true;
    generation_ = connection_.generation_;
    ++connection_.openQueries_;
  }
  // Copies: a call that runs past its limit outlives this frame.
  row_ = connection_.Run(
      [table, field, value](DataBackend& backend) { return backend.FindFirst(table, field, value); });
}

const std::string& Query::FieldText(const std::string& column) const {
  if (!row_) throw Error("The query found no row");
  return row_->Text(column);
}

}  // namespace zqx::data
