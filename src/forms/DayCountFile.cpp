/*
 * Turns a day and its count into one line of text and back, and keeps that line in a file whose
 * path is fixed at construction. Reading treats every standard exception as a count of 0, while a
 * failed save is thrown on to the caller.
 */
#include "forms/DayCountFile.h"

#include <cstdio>
#include <exception>

#include "platform/DurableFile.h"
#include "platform/Error.h"

namespace zqx {

std::string DayCountText(const std::tm& day, int count) {
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 5 with a count of 12 give
  // "2024-01-05 12".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %d\r\n", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday,
                count);
  return text;
}

int DayCountOn(const std::string& text, const std::tm& now) {
  int year = 0;
  int month = 0;
  int dayOfMonth = 0;
  int count = 0;
  // Takes the character after the count, so five fields must be filled: a line cut off before its
  // line end fills four and counts as 0. The count is read to nine digits at most, which fit an
  // int; a tenth would land here and be refused.
  char end = '\0';
  // The line, and nothing after it but its line end.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %9d%c", &year, &month, &dayOfMonth, &count, &end) != 5 ||
      (end != '\r' && end != '\n') || count < 0) {
    return 0;
  }
  const bool today = year == now.tm_year + 1900 && month == now.tm_mon + 1 && dayOfMonth == now.tm_mday;
  return today ? count : 0;
}

DayCountFile::DayCountFile(const std::string& folder) : path_(folder + kDayCountFileName) {}

int DayCountFile::CountOn(const std::tm& now) const {
  std::string text;
  try {
    if (!durable::ReadWhole(path_, text)) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  return DayCountOn(text, now);
}

void DayCountFile::Save(const std::tm& day, int count) const {
  try {
    durable::ReplaceWhole(path_, DayCountText(day, count), durable::Links::Follow);
  } catch (const std::exception& error) {
    // Keeps the cause's text inside the new error, next to the path.
    throw Error(MessageId::DayCountUnwritable, {path_, BothTextsOf(error)});
  }
}

}  // namespace zqx
