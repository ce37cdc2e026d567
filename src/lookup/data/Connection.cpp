#include "lookup/data/Connection.h"

#include <algorithm>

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
  DropIdleBackends();
  auto kept = std::find_if(kept_.begin(), kept_.end(),
                           [&](const Kept& k) { return k.connectionString == connectionString_; });
  if (kept != kept_.end()) {
    std::unique_ptr<DataBackend> backend = std::move(kept->backend);
    kept_.erase(kept);
    if (reuseKept && backend->Healthy()) {
      backend_ = std::move(backend);
      backendUntried_ = true;
      return;
    }
  }
  // OpenDataBackend keeps passwords out of its errors itself.
  backend_ = OpenDataBackend(connectionString_, fileReads_);
  backendUntried_ = false;
}

void Connection::Close() {
  CloseKeepingBackend();
  kept_.clear();
}

void Connection::CloseKeepingBackend() {
  if (!backend_) return;
  ++generation_;
  openQueries_ = 0;
  std::unique_ptr<DataBackend> backend = std::move(backend_);
  backendUntried_ = false;
  if (backend->Healthy()) {
    std::erase_if(kept_, [&](const Kept& k) { return k.connectionString == connectionString_; });
    kept_.push_back({connectionString_, std::move(backend), std::chrono::steady_clock::now()});
    if (kept_.size() > kMaxKept) kept_.erase(kept_.begin());
  }
  DropIdleBackends();
}

void Connection::DropIdleBackends() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(kept_, [&](const Kept& k) { return now - k.since >= poolIdleLimit_; });
}

template <typename Operation>
auto Connection::Run(Operation operation) {
  if (!backend_) OpenBackend(true);
  auto scrubbed = [&](const Error& e) {
    return Error(ScrubSecrets(e.what(), codepage::NarrowToUtf8(connectionString_)));
  };
  try {
    auto result = operation(*backend_);
    backendUntried_ = false;
    return result;
  } catch (const Error& e) {
    if (!backendUntried_ || backend_->Healthy()) {
      backendUntried_ = false;
      throw scrubbed(e);
    }
  }
  // A kept data source whose server connection died while it was unused
  // (a restarted server): once more on a new one.
  backend_.reset();
  OpenBackend(false);
  try {
    return operation(*backend_);
  } catch (const Error& e) {
    throw scrubbed(e);
  }
}

std::vector<std::string> Connection::TableNames() {
  return Run([](DataBackend& backend) { return backend.TableNames(); });
}

std::vector<std::string> Connection::FieldNames(const std::string& table) {
  return Run([&](DataBackend& backend) { return backend.FieldNames(table); });
}

Query::Query(Connection& connection) : connection_(connection) {}

Query::~Query() {
  if (counted_ && generation_ == connection_.generation_ && --connection_.openQueries_ == 0) {
    connection_.CloseKeepingBackend();
  }
}

void Query::Open(const std::string& table, const std::string& field, const std::string& value) {
  row_.reset();
  if (!counted_ || generation_ != connection_.generation_) {
    if (!connection_.IsOpen()) connection_.OpenBackend(true);
    counted_ = true;
    generation_ = connection_.generation_;
    ++connection_.openQueries_;
  }
  row_ = connection_.Run(
      [&](DataBackend& backend) { return backend.FindFirst(table, field, value); });
}

const std::string& Query::FieldText(const std::string& column) const {
  if (!row_) throw Error("The query found no row");
  return row_->Text(column);
}

}  // namespace zqx::data
