#include "lookup/OfflineCopy.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "lookup/data/ConnectionString.h"
#include "lookup/data/SourceThread.h"
#include "lookup/data/TimeLimits.h"
#include "platform/CodePage.h"
#include "platform/DurableFile.h"
#include "platform/Error.h"

namespace zqx {
namespace {

// Reading a whole table (and indexing the copy at the end) may wait much
// longer for a row than one lookup: its limit without a new row is this many
// times the connection string's query limit.
constexpr int kCopyReadLimitFactor = 10;

// Values that the source found and the copy could not answer kept until the
// next refresh; more are counted, not kept.
constexpr std::size_t kMissedKept = 100;
// Of those, how many the run log names.
constexpr std::size_t kMissedNamed = 5;
// A copy dated further ahead of the clock than this was made while a clock
// was wrong: its age cannot be told.
constexpr auto kFutureTolerance = std::chrono::minutes(1);

// Makes the copy at path from the source: each row goes straight into the
// file (CopyWriter), so memory stays small whatever the table's size. Runs
// on the source's thread; a stop or an abandoned making ends it early and
// leaves the old copy. Returns how many compare values the copy holds.
std::size_t MakeCopy(data::DataBackend& backend, const CopyIdentity& identity, const std::string& path,
                     CopyClock::time_point made, const std::atomic<bool>& stop, const std::atomic<bool>& abandoned,
                     std::atomic<std::uint64_t>& rowsRead) {
  CopyWriter writer(path, identity, backend.TrailingBlanksIgnored(identity.table, identity.field));
  std::vector<std::string> texts(identity.columns.size());
  backend.ForEachRow(identity.table, [&](const data::Row& row) {
    if (stop || abandoned) throw Abort();
    rowsRead.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < identity.columns.size(); ++i) texts[i] = row.Text(identity.columns[i]);
    writer.Add(row.Text(identity.field), texts);
  });
  return writer.Finish(made);
}

// Whether a copy was dated ahead of the clock at now: made while a clock was wrong.
bool DatedAhead(const CopyInfo& info, CopyClock::time_point now) { return info.made > now + kFutureTolerance; }

// Why a copy on disk does not answer at now, or empty when it does.
Message WhyNotUsable(const CopyInfo& info, const CopyIdentity& identity, std::chrono::hours maxAge,
                     CopyClock::time_point now) {
  if (!info.MadeFrom(identity)) return Compose(MessageId::CopyOtherIdentity);
  if (DatedAhead(info, now)) {
    const auto ahead = std::chrono::duration_cast<std::chrono::seconds>(info.made - now);
    return Compose(MessageId::CopyDatedAhead, {CopyAgeText(ahead)});
  }
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - info.made);
  if (age > maxAge) return Compose(MessageId::CopyTooOld, {CopyAgeText(age), std::to_string(maxAge.count())});
  return {};
}

std::string TableText(const CopyIdentity& identity) { return identity.table + "." + identity.field; }

}  // namespace

CopyIdentity CopyIdentityFor(const Settings& settings, const std::string& connectionString) {
  CopyIdentity identity{connectionString, settings.CompareTable, settings.CompareField, {}};
  // The second and third field count only while the first is on.
  if (settings.returns[0].enabled) {
    for (const ReturnOption& field : settings.returns) {
      if (field.enabled) identity.columns.push_back(field.column);
    }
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
  // Values the source found that the copy could not answer (NoteSourceFound),
  // checked again after the next making.
  std::vector<std::string> missed;
  std::size_t missedUnkept = 0;  // scans of further such values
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

namespace {

// The run log line for the values that the source found and a new copy
// still cannot answer (those it answers now were added to the source after
// the last copy); empty when there are none.
std::string MissedLine(const std::string& path, const CopyIdentity& identity, const std::vector<std::string>& values,
                       std::size_t unchecked) {
  std::vector<std::string> still;
  try {
    CopyReader reader(path);
    if (!reader.Info()) return {};
    for (const std::string& value : values) {
      if (!reader.Find(value).row) still.push_back(value);
    }
  } catch (const std::exception&) {
    return {};  // a copy that cannot be read is told when it is asked to answer
  }
  if (still.empty()) return {};
  std::string named;
  for (std::size_t i = 0; i < still.size() && i < kMissedNamed; ++i) named += (i ? ", " : "") + still[i];
  if (still.size() > kMissedNamed) named += ", ...";
  return "Offline Copy Missed = " + std::to_string(still.size()) + " values the source found that the copy of " +
         TableText(identity) + " cannot answer (" + named + ")" +
         (unchecked ? "; " + std::to_string(unchecked) + " more scans of such values not checked" : "");
}

}  // namespace

void OfflineCopy::Work(std::shared_ptr<Shared> shared, Plan plan, std::string path) {
  const CopyIdentity& identity = plan.identity;
  const auto log = [&shared](const std::string& line) {
    if (shared->log) shared->log(line);
  };
  try {
    // A making killed midway (power loss, kill -9) left its temporary file.
    if (const std::size_t removed = durable::RemoveTemporariesBeside(path)) {
      log("Offline Copy Leftovers Removed = " + std::to_string(removed) + " unfinished copies beside " + path);
    }
  } catch (const Error& error) {
    log("Offline Copy Leftovers Not Removed = " + path + " (" + codepage::Utf8ToNarrow(error.what()) + ")");
  }
  if (const std::optional<CopyInfo> info = ReadCopyInfo(path); info && info->MadeFrom(identity)) {
    const CopyClock::time_point now = CopyClock::now();
    if (DatedAhead(*info, now)) {
      log("Offline Copy Not Used = " + TableText(identity) + " (" +
          WhyNotUsable(*info, identity, plan.maxAge, now).english + ")");
    } else if (shared->made) {
      shared->made(info->made);
    }
  }
  const std::string utf8Source = codepage::NarrowToUtf8(identity.source);
  for (;;) {
    // Read by a making that runs past its limit on the source's thread: it
    // ends at its next row and leaves the copy alone.
    const auto abandoned = std::make_shared<std::atomic<bool>>(false);
    try {
      const data::TimeLimits limits = data::DataSourceTimeLimits(identity.source);
      data::SourceThread source([source = identity.source] { return data::OpenDataBackend(source); },
                                limits.connect, shared->stop);
      // The copy is as old as the moment its reading began.
      const CopyClock::time_point made = CopyClock::now();
      std::size_t values = 0;
      // A large table takes long to read: the limit is on a wait without a new row.
      const auto rowsRead = std::make_shared<std::atomic<std::uint64_t>>(0);
      try {
        // The work outlives this frame when it runs past its limit: it holds copies.
        values = source.Call<std::size_t>(
            [identity, path, made, shared, abandoned, rowsRead](data::DataBackend& backend) {
              return MakeCopy(backend, identity, path, made, shared->stop, *abandoned, *rowsRead);
            },
            limits.query * kCopyReadLimitFactor, rowsRead);
      } catch (...) {
        *abandoned = true;
        throw;
      }
      if (shared->made) shared->made(made);
      log("Offline Copy Made = " + std::to_string(values) + " values of " + TableText(identity));
      std::vector<std::string> missed;
      std::size_t unchecked = 0;
      {
        std::lock_guard lock(shared->mutex);
        missed.swap(shared->missed);
        std::swap(unchecked, shared->missedUnkept);
      }
      if (const std::string line = MissedLine(path, identity, missed, unchecked); !line.empty()) log(line);
    } catch (const Abort&) {
      return;
    } catch (const std::exception& error) {
      const std::string reason = data::ScrubSecrets(error.what(), utf8Source);
      log("Offline Copy Failed = " + TableText(identity) + " (" + codepage::Utf8ToNarrow(reason) + ")");
    }
    std::unique_lock lock(shared->mutex);
    if (shared->wake.wait_for(lock, plan.every, [&] { return shared->stopping; })) return;
  }
}

void OfflineCopy::NoteSourceFound(const std::string& value, CopyClock::time_point now) {
  if (!plan_) return;
  try {
    const std::optional<CopyInfo>& info = reader_.Info();
    if (!info || !WhyNotUsable(*info, plan_->identity, plan_->maxAge, now).english.empty()) return;
    if (reader_.Find(value).row) return;
  } catch (const std::exception&) {
    return;  // a copy that cannot be read is told when it is asked to answer
  }
  std::lock_guard lock(shared_->mutex);
  std::vector<std::string>& missed = shared_->missed;
  if (std::find(missed.begin(), missed.end(), value) != missed.end()) return;
  if (missed.size() < kMissedKept) {
    missed.push_back(value);
  } else {
    ++shared_->missedUnkept;
  }
}

Message CopyUnusableReason(const std::optional<CopyInfo>& info, const OfflineCopy::Plan& plan,
                           CopyClock::time_point now) {
  if (!info) return Compose(MessageId::CopyNotMade);
  return WhyNotUsable(*info, plan.identity, plan.maxAge, now);
}

OfflineCopy::Answer OfflineCopy::Find(const std::string& value, CopyClock::time_point now) {
  Answer answer;
  if (!plan_) {
    answer.whyNot = "the offline copy is not running";
    return answer;
  }
  try {
    const std::optional<CopyInfo>& info = reader_.Info();
    answer.whyNot = CopyUnusableReason(info, *plan_, now).english;
    if (info) answer.made = info->made;
    if (!answer.whyNot.empty()) return answer;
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
