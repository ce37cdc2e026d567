#pragma once
// What the line under the window's pages says while linked: the last scan
// (its answer and time, with today's count, then its value on a line of its
// own; an answer from the local copy says so), unless a port notice holds the line. A lost port's notice stays
// until the port is open again, a port problem found at Connect until Clear; the notice of a reopened port gives way to
// the next scan. Disconnect clears the line; today's count goes on.
// When they matter, the central records waiting to be sent and the answers
// given from the local copy lead the value's line (or stand alone before
// the first scan), and so do the lines that failed while a failed line's box
// is open.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "fleet/BridgeStatus.h"
#include "link/PortEvents.h"
#include "lookup/ScanOutcome.h"

namespace zqx {

class ScanStatus {
 public:
  void Scanned(const ScanOutcome& outcome);
  // The scans that earlier runs handled on the day of `today`: today's count
  // goes on from there (a scan already counted in this run leaves it as is).
  void CountEarlier(const std::tm& today, int count);
  void PortNotice(PortEvent event, const std::string& utf8Text);
  // Connect found a problem with the port: the line says it until Clear.
  void PortProblem(const std::string& utf8Text);
  void Clear();
  // A Connect did not bring the link up: the line says so until one does.
  void NotLinked() { notLinked_ = true; }
  void Linked() { notLinked_ = false; }
  // What the bridge's services are doing, from its status.
  void Services(const StatusSnapshot& status);
  // The lines that failed while a failed line's box is open (0: none open).
  void FailedMeanwhile(int count) { failedMeanwhile_ = count; }

  // The line's text (UTF-8, its lines joined by "\n") at the local time
  // `now`: a scan of an earlier day shows its date, and today's count is 0.
  std::string Text(const std::tm& now) const;
  // The scans handled on the day of `now`.
  int CountOn(const std::tm& now) const;

 private:
  std::optional<ScanOutcome> last_;
  std::optional<std::string> notice_;
  bool portLost_ = false;
  bool notLinked_ = false;
  std::tm countDay_{};  // the day of the last scan
  int count_ = 0;       // scans on that day
  std::uint64_t spoolRows_ = 0;
  std::uint64_t answersFromCopy_ = 0;
  int failedMeanwhile_ = 0;
  bool sourceAway_ = false;
};

// "資料庫離線，待送 12 筆，副本回答 3 筆" (the catalogue's Chinese, as the
// whole line): the parts that are not zero (the
// data source away first); empty when none is.
std::string ServicesText(std::uint64_t spoolRows, std::uint64_t answersFromCopy, bool sourceAway = false);

// "另有 3 筆查詢失敗" (UTF-8): the lines that failed while a failed line's box is open.
std::string FailedMeanwhileText(int count);

// The answer as the status line names it (UTF-8).
std::string ScanResultText(ScanOutcome::Result result);

}  // namespace zqx
