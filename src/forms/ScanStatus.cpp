/*
 * Turns scans, port notices and service counts into one text for the window. The setters only keep
 * state; Text chooses what to show when it is called, in a fixed order: no link, then a notice,
 * then the last scan with the services. The day count is kept apart from the last scan, so
 * clearing the line does not lose it.
 */
#include "forms/ScanStatus.h"

#include <cstdio>

#include "platform/CodePage.h"
#include "platform/Messages.h"

namespace zqx {

namespace {

bool SameDay(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

// The line is the window's: its words are the catalogue's Chinese.
std::string Chinese(MessageId id, std::initializer_list<MessageArg> args = {}) { return Compose(id, args).chinese; }

// text, with part added after a Chinese comma when text holds anything.
void Append(std::string& text, const std::string& part) { text += (text.empty() ? "" : "，") + part; }

}  // namespace

std::string ScanResultText(ScanOutcome::Result result) {
  switch (result) {
    case ScanOutcome::Result::Found:
      return Chinese(MessageId::ScanFound);
    case ScanOutcome::Result::NotFound:
      return Chinese(MessageId::ScanNotFound);
    case ScanOutcome::Result::Failed:
      return Chinese(MessageId::ScanFailed);
    case ScanOutcome::Result::Recorded:
      return Chinese(MessageId::ScanRecorded);
  }
  return {};
}

std::string ServicesText(std::uint64_t spoolRows, std::uint64_t answersFromCopy, bool sourceAway) {
  // Parts at zero add nothing, so a quiet bridge gives an empty string, which Text relies on to
  // leave out the separator.
  std::string text = sourceAway ? Chinese(MessageId::SourceAway) : "";
  if (spoolRows > 0) Append(text, Chinese(MessageId::RecordsWaiting, {std::to_string(spoolRows)}));
  if (answersFromCopy > 0) Append(text, Chinese(MessageId::AnswersFromCopy, {std::to_string(answersFromCopy)}));
  return text;
}

std::string FailedMeanwhileText(int count) { return Chinese(MessageId::FailedMeanwhile, {std::to_string(count)}); }

void ScanStatus::Services(const StatusSnapshot& status) {
  spoolRows_ = status.spoolRows;
  answersFromCopy_ = status.answersFromCopy;
  sourceAway_ = status.sourceAway;
}

void ScanStatus::Scanned(const ScanOutcome& outcome) {
  // Compared with the old day before that is overwritten: after 7 scans yesterday, the first one
  // today gives 1 and the second gives 2.
  count_ = count_ > 0 && SameDay(countDay_, outcome.time) ? count_ + 1 : 1;
  countDay_ = outcome.time;
  last_ = outcome;
  if (!portLost_) notice_.reset();
}

void ScanStatus::CountEarlier(const std::tm& today, int count) {
  if (count_ > 0 || count <= 0) return;
  countDay_ = today;
  count_ = count;
}

void ScanStatus::PortNotice(PortEvent event, const std::string& utf8Text) {
  notice_ = utf8Text;
  portLost_ = event == PortEvent::Lost;
}

void ScanStatus::PortProblem(const std::string& utf8Text) {
  notice_ = utf8Text;
  // Reuses the lost-port flag so that Scanned does not drop this text; a later PortNotice can
  // still replace it.
  portLost_ = true;
}

// notLinked_ and the service counts are left alone: Connect clears the line before it is known
// whether the link comes up.
void ScanStatus::Clear() {
  notice_.reset();
  portLost_ = false;
  last_.reset();
}

int ScanStatus::CountOn(const std::tm& now) const {
  return count_ > 0 && SameDay(countDay_, now) ? count_ : 0;
}

std::string ScanStatus::Text(const std::tm& now) const {
  // Why the port did not open, above what that means for the counter.
  if (notLinked_) return notice_ ? *notice_ + "\n" + Chinese(MessageId::NotLinked) : Chinese(MessageId::NotLinked);
  if (notice_) return *notice_;
  std::string services = ServicesText(spoolRows_, answersFromCopy_, sourceAway_);
  if (failedMeanwhile_ > 0) Append(services, FailedMeanwhileText(failedMeanwhile_));
  if (!last_) return services;
  const std::tm& t = last_->time;
  char when[64];
  if (SameDay(t, now)) {
    std::snprintf(when, sizeof when, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  } else {
    // tm_mon counts from 0, so a scan on January 5 starts with 01/05.
    std::snprintf(when, sizeof when, "%02d/%02d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
  }
  // An answer from the local copy says so: the data source is away.
  std::string answer = ScanResultText(last_->result) + (last_->fromCopy ? Chinese(MessageId::ScanFromCopy) : "");
  Append(answer, Chinese(MessageId::ScansToday, {std::to_string(CountOn(now))}));
  // The scanned value is in the narrow code page while the rest of the line is UTF-8, so it is
  // converted before joining.
  return std::string(when) + " " + answer + "\n" + (services.empty() ? "" : services + "　") +
         codepage::NarrowToUtf8(last_->value);
}

}  // namespace zqx
