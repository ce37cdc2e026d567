#include "lookup/SourceWatch.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {


}  // namespace

SourceWatch::SourceWatch(Hooks hooks) : hooks_(std::move(hooks)) {}

SourceWatch::~SourceWatch() { Stop(); }

void SourceWatch::Start(Plan plan, const std::optional<Message>& awayReason) {
  Stop();
  probe_.Close();  // also forgets the interrupt of the last stop
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    away_ = false;
    reason_ = {};
    firstRetry_ = plan.firstRetry;
    idleCheck_ = plan.idleCheck;
    nextCheck_ = Clock::now() + idleCheck_;
    if (awayReason) GoAway(*awayReason);
  }
  if (awayReason && hooks_.away) hooks_.away(awayReason->english);
  worker_ = std::thread([this, plan = std::move(plan)] { Work(plan); });
}

void SourceWatch::Stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // After stopping_ is set: a check that begins later sees it first.
  probe_.Interrupt();
  wake_.notify_all();
  worker_.join();
}

bool SourceWatch::Away() const {
  std::lock_guard lock(mutex_);
  return away_;
}

std::string SourceWatch::AwayReason() const {
  std::lock_guard lock(mutex_);
  return reason_.english;
}

Message SourceWatch::AwayMessage() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

bool SourceWatch::GoAway(const Message& reason) {
  if (away_) return false;
  away_ = true;
  reason_ = reason;
  retry_ = firstRetry_;
  nextCheck_ = Clock::now() + retry_;
  return true;
}

void SourceWatch::LookupFailed(const Message& reason) {
  bool wentAway = false;
  {
    std::lock_guard lock(mutex_);
    if (!Running() || stopping_) return;
    wentAway = GoAway(reason);
  }
  if (!wentAway) return;
  wake_.notify_all();
  if (hooks_.away) hooks_.away(reason.english);
}

void SourceWatch::LookupAnswered() {
  std::lock_guard lock(mutex_);
  if (!away_) nextCheck_ = Clock::now() + idleCheck_;
}

Message SourceWatch::Check(const Plan& plan) {
  try {
    probe_.SetConnectionString(plan.connectionString);
    probe_.Open();  // a new physical connection: the check tells the truth
    // The compare table's columns, not a lookup: a lookup needs a value the
    // column's type takes, and the check has none.
    const std::vector<std::string> fields = probe_.FieldNames(plan.table);
    probe_.Close();
    const auto same = [&](const std::string& name) { return EqualsIgnoringAsciiCase(name, plan.field); };
    if (std::none_of(fields.begin(), fields.end(), same)) {
      // A reason is UTF-8; the names are narrow, as the settings hold them.
      return Untranslated("the table " + codepage::NarrowToUtf8(plan.table) + " has no column " +
                          codepage::NarrowToUtf8(plan.field));
    }
    return {};
  } catch (const Abort&) {
    probe_.Close();
    return Untranslated("stopped");
  } catch (const std::exception& error) {
    probe_.Close();
    return BothTextsOf(error);
  }
}

void SourceWatch::Work(Plan plan) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The next check moves when a lookup fails or answers meanwhile.
    while (!stopping_ && Clock::now() < nextCheck_) wake_.wait_until(lock, nextCheck_);
    if (stopping_) return;
    lock.unlock();
    const Message whyNot = Check(plan);
    lock.lock();
    if (stopping_) return;
    bool cameBack = false;
    bool wentAway = false;
    if (whyNot.english.empty()) {
      cameBack = away_;
      away_ = false;
      reason_ = {};
      nextCheck_ = Clock::now() + plan.idleCheck;
    } else if (away_) {
      retry_ = std::min(retry_ * 2, plan.longestRetry);
      nextCheck_ = Clock::now() + retry_;
    } else {
      wentAway = GoAway(whyNot);
    }
    lock.unlock();
    if (cameBack && hooks_.back) hooks_.back();
    if (wentAway && hooks_.away) hooks_.away(whyNot.english);
    if (hooks_.checked) hooks_.checked();
    lock.lock();
  }
}

}  // namespace zqx
