#pragma once
// What happens to each received line: looked up when comparison is on (the
// device is answered with a found, not-found or lookup-failed message),
// recorded when recording is on. Runs on the main thread, one line at a time.

#include <chrono>
#include <ctime>
#include <string>

#include "link/LinkState.h"
#include "lookup/DatedFiles.h"
#include "lookup/OfflineCopy.h"
#include "lookup/ScanOutcome.h"
#include "lookup/SourceWatch.h"
#include "lookup/data/Connection.h"
#include "platform/MessageBox.h"
#include "platform/Timestamp.h"
#include "options/Settings.h"

namespace zqx {

class LineHandler {
 public:
  // clock gives the local time of each scan's outcome (tests pass a fixed one).
  using Clock = std::tm (*)();

  // Everything is read at the moment a line is handled; nothing is copied.
  LineHandler(const Settings& settings, data::Connection& connection, LinkState& link,
              DatedFiles& files, MessageSink& messages, Clock clock = &LocalNow);

  // Called with each line's outcome once its answer went out (or, with
  // comparison off, once it was recorded). An interrupted lookup has none.
  void OnScan(ScanOutcomeHook hook) { onScan_ = std::move(hook); }

  // The local copy that answers when a lookup fails, while it runs (none:
  // a failed lookup gets the failure answer).
  void AnswerFromCopy(OfflineCopy* copy) { copy_ = copy; }

  // Whether the data source is away (none: every line tries it). While it
  // is away a line is answered at once, from the copy when it is usable,
  // else with the failure answer, and the source is not tried; a lookup that
  // fails at the source tells the watch.
  void WatchSource(SourceWatch* watch) { watch_ = watch; }

  // Errors while recording the line (data file or run log) are passed on.
  // arrived: when the line's last byte was read; its answer time runs from then.
  void HandleLine(const std::string& line, std::chrono::steady_clock::time_point arrived);
  void HandleLine(const std::string& line) { HandleLine(line, std::chrono::steady_clock::now()); }

  // Looks value up and sends the reply. True once a found reply was built
  // (before it is sent). A lookup that fails before a reply was built is
  // answered with the lookup-failed message and logged with the value and
  // the reason; then its error is shown in a box that does not hold the
  // lines behind it (MessageSink::ShowWithoutWaiting). An interrupted
  // lookup (a stop) sends, logs and shows nothing. A run log that cannot be
  // written is passed on after the box. When the local copy runs and is
  // usable, a failed lookup is answered from it instead, as the source would
  // have answered (found or not found), with a run log line and no box.
  bool LookupAndReply(const std::string& table, const std::string& field,
                      const std::string& value);
  bool LookupAndReply(const std::string& table, const std::string& field, const std::string& value,
                      std::chrono::steady_clock::time_point arrived);

  // The reply text for a found row, composed from the return fields.
  static std::string ComposeFoundText(const Settings& settings, const data::Query& query);
  static std::string ComposeFoundText(const Settings& settings, const data::Row& row);

 private:
  // Frames the reply and writes it to the port, when there is one.
  void SendReply(unsigned char statusA, unsigned char statusB, const std::string& text);
  void Report(const std::string& value, ScanOutcome::Result result, const std::string& answer,
              const std::string& reason = {}, bool fromCopy = false);
  // The answer of a failed lookup from the copy; false when the copy cannot
  // give one (whyNot says why). Sets found when it answered found.
  bool ReplyFromCopy(const std::string& value, const std::string& reason, bool sourceAway, bool& found,
                     std::string& whyNot);
  // A line while the source is away: answered without trying it.
  bool ReplyWhileAway(const std::string& value);
  // The failure answer, its run log line and its outcome (English); then the
  // box with shown, in the boxes' language.
  void ReplyFailed(const std::string& value, const std::string& reason, const std::string& logReason,
                   const std::string& shown);

  const Settings& settings_;
  data::Connection& connection_;
  LinkState& link_;
  DatedFiles& files_;
  MessageSink& messages_;
  Clock clock_;
  ScanOutcomeHook onScan_;
  OfflineCopy* copy_ = nullptr;
  SourceWatch* watch_ = nullptr;
  std::chrono::steady_clock::time_point lineArrived_;  // when the current line's last byte was read
};

// The narrow texts of the fixed replies.
std::string FoundText();         // 正確
std::string NotFoundText();      // 錯誤
std::string LookupFailedText();  // 查詢失敗

// The run log line of a failed lookup: the value and the reason (UTF-8),
// the reason on one line.
std::string LookupFailedLogLine(const std::string& value, const std::string& reason);

// The run log line of a failed lookup answered from the copy: the value, how
// old the copy is and why the lookup failed (UTF-8), on one line; with
// sourceAway, why the source went away (it was not tried for this line).
std::string CopyAnswerLogLine(const std::string& value, std::chrono::seconds copyAge, const std::string& reason,
                              bool sourceAway = false);

// The run log lines of a data source that went away (why, UTF-8, on one
// line) and came back.
std::string SourceAwayLogLine(const std::string& reason);
std::string SourceBackLogLine();

}  // namespace zqx
