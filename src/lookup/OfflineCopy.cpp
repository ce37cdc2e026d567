#include "lookup/OfflineCopy.h"

#include <atomic>
#include <unordered_set>

#include "lookup/data/ConnectionString.h"
#include "lookup/data/SourceThread.h"
#include "lookup/data/TimeLimits.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {

// Reading a whole table may take much longer than one lookup: its limit is
// this many times the connection string's query limit.
constexpr int kCopyReadLimitFactor = 10;

// Reads the rows of the copy from the source: each compare value once (the
// first row with it, as a lookup finds it), with the texts of the return
// columns. A row whose compare value is empty (or null) is left out: no
// scan is empty. Runs on the source's thread; stop ends it early.
CopyRows ReadCopyRows(data::DataBackend& backend, const CopyIdentity& identity, const std::atomic<bool>& stop) {
  CopyRows rows;
  rows.columnCount = identity.columns.size();
  std::unordered_set<std::string> seen;
  backend.ForEachRow(identity.table, [&](const data::Row& row) {
    if (stop) throw Abort();
    const std::string& key = row.Text(identity.field);
    if (key.empty() || !seen.insert(key).second) return;
    rows.keys.push_back(key);
    for (const std::string& column : identity.columns) rows.texts.push_back(row.Text(column));
  });
  return rows;
}

std::string TableText(const CopyIdentity& identity) { return identity.table + "." + identity.field; }

}  // namespace

CopyIdentity CopyIdentityFor(const Settings& settings, const std::string& connectionString) {
  CopyIdentity identity{connectionString, settings.CompareTable, settings.CompareField, {}};
  if (settings.Return1Enabled) {
    identity.columns.push_back(settings.Return1Column);
    if (settings.Return2Enabled) identity.columns.push_back(settings.Return2Column);
    if (settings.Return3Enabled) identity.columns.push_back(settings.Return3Column);
  }
  return identity;
}

std::string CopyAgeText(std::chrono::seconds age) {
  const long long minutes = std::max<long long>(0, age.count()) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  const long long hours = minutes / 60;
  if (hours < 24) {
    const long long rest = minutes % 60;
    return std::to_string(hours) + " h " + (rest < 10 ? "0" : "") + std::to_string(rest) + " min";
  }
  return std::to_string(hours / 24) + " d " + std::to_string(hours % 24) + " h";
}

struct OfflineCopy::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // Read by the source thread, which may outlive the worker: kept here.
  std::atomic<bool> stop{false};
  LogHook log;
  MadeHook made;
};

OfflineCopy::OfflineCopy(std::string path, LogHook log, MadeHook made)
    : path_(std::move(path)), log_(std::move(log)), made_(std::move(made)), reader_(path_) {}

OfflineCopy::~OfflineCopy() { Stop(); }

void OfflineCopy::Start(Plan plan) {
  Stop();
  shared_ = std::make_shared<Shared>();
  shared_->log = log_;
  shared_->made = made_;
  plan_ = plan;
  worker_ = std::thread(Work, shared_, std::move(plan), path_);
}

void OfflineCopy::Stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  // The worker notices within the source thread's poll, or between rows.
  worker_.join();
  plan_.reset();
}

void OfflineCopy::Work(std::shared_ptr<Shared> shared, Plan plan, std::string path) {
  const CopyIdentity& identity = plan.identity;
  if (const std::optional<CopyInfo> info = ReadCopyInfo(path); info && info->MadeFrom(identity)) {
    if (shared->made) shared->made(info->made);
  }
  const std::string utf8Source = codepage::NarrowToUtf8(identity.source);
  for (;;) {
    try {
      const data::TimeLimits limits = data::DataSourceTimeLimits(identity.source);
      data::SourceThread source([source = identity.source] { return data::OpenDataBackend(source); },
                                limits.connect, shared->stop);
      // The work outlives this frame when it runs past its limit: it holds copies.
      const CopyRows rows = source.Call<CopyRows>(
          [identity, shared](data::DataBackend& backend) { return ReadCopyRows(backend, identity, shared->stop); },
          limits.query * kCopyReadLimitFactor);
      const CopyClock::time_point made = CopyClock::now();
      WriteCopyFile(path, identity, rows, made, shared->stop);
      if (shared->made) shared->made(made);
      if (shared->log) {
        shared->log("Offline Copy Made = " + std::to_string(rows.keys.size()) + " values of " + TableText(identity));
      }
    } catch (const Abort&) {
      return;
    } catch (const std::exception& error) {
      if (shared->log) {
        const std::string reason = data::ScrubSecrets(error.what(), utf8Source);
        shared->log("Offline Copy Failed = " + TableText(identity) + " (" + codepage::Utf8ToNarrow(reason) + ")");
      }
    }
    std::unique_lock lock(shared->mutex);
    if (shared->wake.wait_for(lock, plan.every, [&] { return shared->stopping; })) return;
  }
}

std::string CopyUnusableReason(const std::optional<CopyInfo>& info, const OfflineCopy::Plan& plan,
                               CopyClock::time_point now) {
  if (!info) return "no offline copy has been made yet";
  if (!info->MadeFrom(plan.identity)) return "the offline copy was made from another table or other columns";
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - info->made);
  if (age > plan.maxAge) {
    return "the offline copy is " + CopyAgeText(age) + " old, older than " + std::to_string(plan.maxAge.count()) +
           " h";
  }
  return {};
}

OfflineCopy::Answer OfflineCopy::Find(const std::string& value, CopyClock::time_point now) {
  Answer answer;
  if (!plan_) {
    answer.whyNot = "the offline copy is not running";
    return answer;
  }
  try {
    const std::optional<CopyInfo>& info = reader_.Info();
    answer.whyNot = CopyUnusableReason(info, *plan_, now);
    if (!answer.whyNot.empty()) return answer;
    answer.made = info->made;
    CopyMatch match = reader_.Find(value);
    if (match.nearOnly) {
      // The source may have matched it: a "not found" from the copy could be wrong.
      answer.whyNot = "the offline copy has no row with this value, but one that differs from it only in case, "
                      "blanks or leading zeros";
      return answer;
    }
    answer.row = std::move(match.row);
    answer.usable = true;
  } catch (const std::exception& error) {
    answer.row.reset();
    answer.whyNot = error.what();
  }
  return answer;
}

}  // namespace zqx
