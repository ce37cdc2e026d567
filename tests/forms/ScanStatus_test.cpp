// The line under the window's pages: the last scan with today's count, a
// port notice holding the line, the count starting again on a new day.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/DayCountFile.h"
#include "forms/ScanStatus.h"
#include "platform/CodePage.h"

namespace zqx {
namespace {

using Result = ScanOutcome::Result;

// Builds a time in January 2024. tm_year counts from 1900 and tm_mon from 0, so At(5, 9, 5, 1) is
// 2024-01-05 09:05:01. The weekday, day of the year and daylight fields stay zero.
std::tm At(int day, int hour, int minute, int second) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 0;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

// Only a Failed result carries an error text. The value goes in as narrow text, while the expected
// lines below are UTF-8, so Text has to convert it back.
ScanOutcome Scan(const std::string& value, Result result, std::tm when) {
  return {codepage::Utf8ToNarrow(value), result, result == Result::Failed ? "no such table: goods" : "", when, "", 0};
}

// A failed lookup answered from the local copy.
ScanOutcome FromCopy(const std::string& value, Result result, std::tm when) {
  // The last field marks the answer as the copy's. The error text is filled even for Found, so the
  // result has to choose the words: Found gives 已找到（本機副本）, not 查詢失敗.
  return {codepage::Utf8ToNarrow(value), result, "connection refused", when, "", 0, true};
}

// Every scan here is from the morning and now is 18:00, so a line that showed the time of asking
// instead of the scan's own would fail.
TEST(ScanStatus, ShowsTheLastScanItsAnswerAndTodaysCount) {
  ScanStatus status;
  const std::tm now = At(5, 18, 0, 0);
  EXPECT_EQ(status.Text(now), "") << "nothing before the first scan";
  const struct {
    ScanOutcome scan;
    std::string text;
  } steps[] = {
      {Scan("4710001000011", Result::Found, At(5, 9, 5, 1)), "09:05:01 已找到，今日 1 筆\n4710001000011"},
      {Scan("9999", Result::NotFound, At(5, 9, 6, 0)), "09:06:00 查無資料，今日 2 筆\n9999"},
      {Scan("A1", Result::Failed, At(5, 9, 7, 0)), "09:07:00 查詢失敗，今日 3 筆\nA1"},
      {Scan("蘋果", Result::Recorded, At(5, 9, 8, 0)), "09:08:00 已記錄，今日 4 筆\n蘋果"},
      {FromCopy("A1", Result::Found, At(5, 9, 9, 0)), "09:09:00 已找到（本機副本），今日 5 筆\nA1"},
      {FromCopy("A2", Result::NotFound, At(5, 9, 9, 1)), "09:09:01 查無資料（本機副本），今日 6 筆\nA2"},
  };
  // One status runs through all the steps, so each expected count includes the rows before it. A
  // new row in the middle shifts every later number. Failed lookups and answers from the copy
  // count like any other.
  for (const auto& step : steps) {
    status.Scanned(step.scan);
    EXPECT_EQ(status.Text(now), step.text);
  }
  EXPECT_EQ(status.CountOn(now), 6);
}

TEST(ScanStatus, APortNoticeHoldsTheLineUntilThePortIsBackAndAScanFollows) {
  ScanStatus status;
  const std::tm now = At(5, 18, 0, 0);
  status.Scanned(Scan("A1", Result::Found, At(5, 9, 0, 0)));
  status.PortNotice(PortEvent::Lost, "連接埠 COM7 中斷，正在重試開啟");
  EXPECT_EQ(status.Text(now), "連接埠 COM7 中斷，正在重試開啟");
  status.Scanned(Scan("A2", Result::Found, At(5, 9, 1, 0)));  // a line read before the loss
  EXPECT_EQ(status.Text(now), "連接埠 COM7 中斷，正在重試開啟") << "the lost port still takes precedence";
  status.PortNotice(PortEvent::Reopened, "連接埠 COM7 已重新開啟");
  EXPECT_EQ(status.Text(now), "連接埠 COM7 已重新開啟");
  // A Reopened notice gives way to the next scan, while the Lost notice above outlasted one.
  status.Scanned(Scan("A3", Result::NotFound, At(5, 9, 2, 0)));
  EXPECT_EQ(status.Text(now), "09:02:00 查無資料，今日 3 筆\nA3") << "every scan was counted";

  // Disconnect clears the line; today's count goes on with the next link.
  status.PortNotice(PortEvent::Lost, "連接埠 COM7 中斷，正在重試開啟");
  // Clear has to drop the last scan as well as the notice, or A3's line would come back. It also
  // ends the hold of the lost port, without which A4 would stay hidden.
  status.Clear();
  EXPECT_EQ(status.Text(now), "");
  status.Scanned(Scan("A4", Result::Found, At(5, 10, 0, 0)));
  EXPECT_EQ(status.Text(now), "10:00:00 已找到，今日 4 筆\nA4");
}

TEST(ScanStatus, TheCountStartsAgainOnANewDay) {
  ScanStatus status;
  status.Scanned(Scan("A1", Result::Found, At(5, 23, 59, 0)));
  status.Scanned(Scan("A2", Result::Found, At(5, 23, 59, 30)));
  const std::tm nextMorning = At(6, 8, 0, 0);
  // No scan has come on the 6th yet, so the two of the 5th count as 0 for that day. The first scan
  // of the 6th then gives 1, not 3.
  EXPECT_EQ(status.CountOn(nextMorning), 0);
  EXPECT_EQ(status.Text(nextMorning), "01/05 23:59:30 已找到，今日 0 筆\nA2") << "an earlier day's scan shows its date";
  status.Scanned(Scan("A3", Result::Found, At(6, 8, 0, 0)));
  EXPECT_EQ(status.Text(nextMorning), "08:00:00 已找到，今日 1 筆\nA3");
}

TEST(ScanStatus, TodaysCountGoesOnFromTheEarlierRunsOfTheDay) {
  ScanStatus status;
  status.CountEarlier(At(5, 13, 0, 0), 21);
  EXPECT_EQ(status.CountOn(At(5, 13, 0, 0)), 21);
  status.Scanned(Scan("A1", Result::NotFound, At(5, 13, 1, 0)));
  EXPECT_EQ(status.Text(At(5, 13, 2, 0)), "13:01:00 查無資料，今日 22 筆\nA1");
  // The same 21 given again after a scan must change nothing: replacing the count would lose A1
  // (21), and adding would count the earlier runs twice (43).
  status.CountEarlier(At(5, 13, 2, 0), 21);
  EXPECT_EQ(status.CountOn(At(5, 13, 2, 0)), 22) << "a scan of this run was counted already";
  EXPECT_EQ(status.CountOn(At(6, 8, 0, 0)), 0) << "the next day starts again";
}

// The count file's line: the day and its count; any other text counts nothing.
TEST(DayCountFile, TheLineCountsOnlyItsOwnDay) {
  const std::tm today = At(5, 9, 0, 0);
  EXPECT_EQ(DayCountText(today, 21), "2024-01-05 21\r\n");
  const struct {
    const char* what;
    std::string text;
    int count;
  } cases[] = {
      {"today's line", "2024-01-05 21\r\n", 21},
      {"a line end alone", "2024-01-05 7\n", 7},
      {"yesterday's line", "2024-01-04 21\r\n", 0},
      {"the same day of another month", "2024-02-05 21\r\n", 0},
      {"a line cut short", "2024-01-05 21", 0},
      {"no count", "2024-01-05 \r\n", 0},
      {"a negative count", "2024-01-05 -3\r\n", 0},
      {"a count with letters after it", "2024-01-05 2x\r\n", 0},
      {"an empty file", "", 0},
  };
  // The line end shows that the number is whole. Without that rule, "2024-01-05 21" cut off after
  // the 2 would pass for a count of 2.
  for (const auto& c : cases) EXPECT_EQ(DayCountOn(c.text, today), c.count) << c.what;
}

// The second line reads: rows waiting, answers from the copy, a full-width space, then the value.
// A part whose number is zero is left out with its comma.
TEST(ScanStatus, RecordsWaitingAndAnswersFromTheCopyLeadTheValuesLine) {
  ScanStatus status;
  const std::tm now = At(5, 18, 0, 0);
  StatusSnapshot services;
  services.spoolRows = 12;
  status.Services(services);
  EXPECT_EQ(status.Text(now), "待送 12 筆") << "before the first scan";
  services.answersFromCopy = 3;
  status.Services(services);
  status.Scanned(Scan("A1", Result::Found, At(5, 9, 0, 0)));
  EXPECT_EQ(status.Text(now), "09:00:00 已找到，今日 1 筆\n待送 12 筆，副本回答 3 筆　A1");
  status.PortNotice(PortEvent::Lost, "連接埠 COM7 中斷，正在重試開啟");
  EXPECT_EQ(status.Text(now), "連接埠 COM7 中斷，正在重試開啟") << "a lost port still holds the line";
  status.PortNotice(PortEvent::Reopened, "");
  status.Scanned(Scan("A2", Result::Found, At(5, 9, 1, 0)));
  // Each snapshot replaces the one before, so an empty one removes both parts. The local services
  // object still holds answersFromCopy = 3, which the last step below relies on.
  status.Services(StatusSnapshot{});
  EXPECT_EQ(status.Text(now), "09:01:00 已找到，今日 2 筆\nA2") << "nothing waiting, no copy: as before";
  services.spoolRows = 0;
  status.Services(services);
  EXPECT_EQ(status.Text(now), "09:01:00 已找到，今日 2 筆\n副本回答 3 筆　A2");
}

// The offline part stands before both counts, and before the first scan the parts make up the
// whole line.
TEST(ScanStatus, ASourceAwayLeadsTheLineUntilItIsBack) {
  ScanStatus status;
  const std::tm now = At(5, 18, 0, 0);
  StatusSnapshot services;
  services.sourceAway = true;
  services.answersFromCopy = 2;
  status.Services(services);
  EXPECT_EQ(status.Text(now), "資料庫離線，副本回答 2 筆") << "started from the copy, before the first scan";
  status.Scanned(Scan("A1", Result::Found, At(5, 9, 0, 0)));
  services.spoolRows = 4;
  status.Services(services);
  EXPECT_EQ(status.Text(now), "09:00:00 已找到，今日 1 筆\n資料庫離線，待送 4 筆，副本回答 2 筆　A1");
  // Only the offline part goes when the source is back; the 4 waiting rows and 2 answers stay
  // until a snapshot changes them.
  services.sourceAway = false;
  status.Services(services);
  EXPECT_EQ(status.Text(now), "09:00:00 已找到，今日 1 筆\n待送 4 筆，副本回答 2 筆　A1");
}

}  // namespace
}  // namespace zqx
