#include "lookup/LineHandler.h"

#include <exception>

#include "link/DisplayFrame.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {

namespace {

// The status bytes of a text message, and of a reply the device shows as an
// error (not found, lookup failed).
constexpr unsigned char kTextStatusA = 0x00;
constexpr unsigned char kTextStatusB = 0x01;
constexpr unsigned char kErrorStatusA = 0x04;
constexpr unsigned char kErrorStatusB = 0x03;

}  // namespace

std::string FoundText() { return codepage::Utf8ToNarrow("正確"); }
std::string NotFoundText() { return codepage::Utf8ToNarrow("錯誤"); }
std::string LookupFailedText() { return codepage::Utf8ToNarrow("查詢失敗"); }

namespace {

// One event, one line: a driver's message may span several, each joined to
// the next by one blank.
std::string OneLine(const std::string& reason) {
  std::string oneLine;
  std::size_t start = 0;
  while (start <= reason.size()) {
    std::size_t end = reason.find_first_of("\r\n", start);
    if (end == std::string::npos) end = reason.size();
    std::string part = reason.substr(start, end - start);
    part.erase(0, part.find_first_not_of(" \t"));
    part.erase(part.find_last_not_of(" \t") + 1);
    if (!part.empty()) oneLine += (oneLine.empty() ? "" : " ") + part;
    start = end + 1;
  }
  return codepage::Utf8ToNarrow(oneLine);
}

// The found text, each return column's text given by text(column).
template <typename ColumnText>
std::string ComposeFound(const Settings& settings, const ColumnText& text) {
  const auto& [first, second, third] = settings.returns;
  if (!first.enabled) return FoundText();
  const char* blankLine = settings.LineSpacing == 1 ? "\r" : "";
  std::string composed = first.label + text(first.column) + "\r" + blankLine;
  if (second.enabled) {
    composed += second.label + text(second.column) + "\r" + blankLine;
  }
  if (third.enabled) {
    composed += third.label + text(third.column);
  }
  return composed;
}

// A return column the row lacks is named with the compare table, so the
// user knows which page and table to put right.
template <typename ColumnText>
std::string ComposeFoundInTable(const Settings& settings, const ColumnText& text) {
  try {
    return ComposeFound(settings, text);
  } catch (const data::FieldMissing& missing) {
    throw Error(MessageId::FieldNotFound, {missing.Column(), codepage::NarrowToUtf8(settings.CompareTable)});
  }
}

}  // namespace

std::string LookupFailedLogLine(const std::string& value, const std::string& reason) {
  return "Lookup Failed = " + value + " (" + OneLine(reason) + ")";
}

std::string CopyAnswerLogLine(const std::string& value, std::chrono::seconds copyAge, const std::string& reason,
                              bool sourceAway) {
  return "Answered From Copy = " + value + " (copy " + CopyAgeText(copyAge) + " old; " +
         (sourceAway ? "source away: " : "lookup failed: ") + OneLine(reason) + ")";
}

std::string SourceAwayLogLine(const std::string& reason) { return "SOURCE AWAY = " + OneLine(reason); }

std::string SourceBackLogLine() { return "SOURCE BACK"; }

LineHandler::LineHandler(const Settings& settings, data::Connection& connection, LinkState& link,
                         DatedFiles& files, MessageSink& messages, Clock clock)
    : settings_(settings),
      connection_(connection),
      link_(link),
      files_(files),
      messages_(messages),
      clock_(clock) {}

void LineHandler::HandleLine(const std::string& line, std::chrono::steady_clock::time_point arrived) {
  if (settings_.CompareEnabled) {
    if (LookupAndReply(settings_.CompareTable, settings_.CompareField, line, arrived)) {
      files_.RecordLine(line, settings_);
    }
  } else if (settings_.WriteEnabled) {
    lineArrived_ = arrived;
    // Reported when the data file fails too (a full disk): the scan's other
    // records do not depend on that file.
    try {
      files_.RecordLine(line, settings_);
    } catch (...) {
      Report(line, ScanOutcome::Result::Recorded, {});
      throw;
    }
    Report(line, ScanOutcome::Result::Recorded, {});
  }
}

std::string LineHandler::ComposeFoundText(const Settings& settings, const data::Query& query) {
  return ComposeFoundInTable(settings, [&](const std::string& column) { return query.FieldText(column); });
}

std::string LineHandler::ComposeFoundText(const Settings& settings, const data::Row& row) {
  return ComposeFoundInTable(settings, [&](const std::string& column) { return row.Text(column); });
}

void LineHandler::SendReply(unsigned char statusA, unsigned char statusB, const std::string& text) {
  std::unique_ptr<ByteStream> frame =
      BuildDisplayFrame(kMessageCode, ByteField(AutoCloseByte(settings_)), ByteField(statusA),
                        ByteField(statusB), ByteField(0x00), text);
  frame->SetPosition(0);
  const std::string bytes = StreamToBytes(*frame);
  if (link_.Port) link_.Port->Write(bytes);
}

void LineHandler::Report(const std::string& value, ScanOutcome::Result result, const std::string& answer,
                         const std::string& reason, bool fromCopy) {
  if (!onScan_) return;
  const auto elapsed = std::chrono::steady_clock::now() - lineArrived_;
  onScan_(ScanOutcome{value, result, reason, clock_(), answer,
                      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), fromCopy});
}

bool LineHandler::ReplyFromCopy(const std::string& value, const std::string& reason, bool sourceAway,
                                bool& found, std::string& whyNot) {
  const OfflineCopy::Answer copy = copy_->Find(value);
  if (!copy.usable) {
    whyNot = copy.whyNot;
    return false;
  }
  found = copy.row.has_value();
  const std::string text = found ? ComposeFoundText(settings_, *copy.row) : NotFoundText();
  if (found) {
    SendReply(kTextStatusA, kTextStatusB, text);
  } else {
    SendReply(kErrorStatusA, kErrorStatusB, text);
  }
  std::exception_ptr logError;
  try {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(CopyClock::now() - copy.made);
    files_.WriteLog(CopyAnswerLogLine(value, age, reason, sourceAway));
  } catch (const std::exception&) {
    logError = std::current_exception();
  }
  Report(value, found ? ScanOutcome::Result::Found : ScanOutcome::Result::NotFound, text, reason, true);
  if (logError) std::rethrow_exception(logError);
  return true;
}

void LineHandler::ReplyFailed(const std::string& value, const std::string& reason, const std::string& logReason,
                              const std::string& shown) {
  // The device and the run log learn of the failure before the box, which
  // may stay open for a long time.
  SendReply(kErrorStatusA, kErrorStatusB, LookupFailedText());
  std::exception_ptr logError;
  try {
    files_.WriteLog(LookupFailedLogLine(value, logReason));
  } catch (const std::exception&) {
    logError = std::current_exception();
  }
  Report(value, ScanOutcome::Result::Failed, LookupFailedText(), reason);
  messages_.ShowWithoutWaiting(shown);
  if (logError) std::rethrow_exception(logError);
}

bool LineHandler::ReplyWhileAway(const std::string& value) {
  const Message away = watch_->AwayMessage();
  const std::string& reason = away.english;
  std::string copyNotUsed;
  if (copy_ && copy_->Running()) {
    bool found = false;
    if (ReplyFromCopy(value, reason, true, found, copyNotUsed)) return found;
    copyNotUsed = "; offline copy not used: " + copyNotUsed;
  }
  ReplyFailed(value, reason, "source away: " + reason + copyNotUsed, away.In(messages_.ShownLanguage()));
  return false;
}

bool LineHandler::LookupAndReply(const std::string& table, const std::string& field,
                                 const std::string& value) {
  return LookupAndReply(table, field, value, std::chrono::steady_clock::now());
}

bool LineHandler::LookupAndReply(const std::string& table, const std::string& field, const std::string& value,
                                 std::chrono::steady_clock::time_point arrived) {
  lineArrived_ = arrived;
  // A source known to be away is not waited for again: the watch's worker
  // tells when it answers.
  if (watch_ && watch_->Away()) return ReplyWhileAway(value);
  data::Query query(connection_);
  bool result = false;
  bool sourceAnswered = false;  // the query itself came back
  bool answered = false;        // a found or not-found reply was built
  try {
    query.Open(table, field, value);
    sourceAnswered = true;
    if (watch_) watch_->LookupAnswered();
    if (query.IsEmpty()) {
      answered = true;
      SendReply(kErrorStatusA, kErrorStatusB, NotFoundText());
      Report(value, ScanOutcome::Result::NotFound, NotFoundText());
    } else {
      const std::string text = ComposeFoundText(settings_, query);
      result = answered = true;
      SendReply(kTextStatusA, kTextStatusB, text);
      Report(value, ScanOutcome::Result::Found, text);
      // A value the copy could not answer shows a compare rule it lacks.
      if (copy_ && copy_->Running()) copy_->NoteSourceFound(value);
    }
  } catch (const Abort&) {
    // The lookup was interrupted by a stop: nothing to tell.
  } catch (const std::exception& error) {
    // A source that failed is away from now on (a missing return column is
    // no fault of the source's); the run log tells once, after this line.
    if (!sourceAnswered && watch_) watch_->LookupFailed(BothTextsOf(error));
    if (answered) {
      messages_.ShowWithoutWaiting(messages_.Shown(error));
      return result;
    }
    // While the server is away the copy answers; the run log and the
    // status line tell, and no box stops the counter at every scan.
    std::string copyNotUsed;
    if (copy_ && copy_->Running()) {
      bool found = false;
      if (ReplyFromCopy(value, error.what(), false, found, copyNotUsed)) return found;
      copyNotUsed = "; offline copy not used: " + copyNotUsed;
    }
    ReplyFailed(value, error.what(), error.what() + copyNotUsed, messages_.Shown(error));
  }
  return result;
}

}  // namespace zqx
