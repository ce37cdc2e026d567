/*
 * Turns the fields of a std::tm into zero-padded text, for full timestamps and for the dates in
 * file names.
 */
#include "platform/Timestamp.h"

#include <cstdio>

namespace zqx {
namespace {

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string Year(const std::tm& when) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d", when.tm_year + 1900);
  return buffer;
}

}  // namespace

std::string FormatTimestamp(const std::tm& when, const Separators& separators) {
  // tm_year counts from 1900 and tm_mon from 0, so December 2026 is held as 126 and 11 and prints
  // as 2026 and 12.
  return Year(when) + separators.date + TwoDigits(when.tm_mon + 1) + separators.date +
         TwoDigits(when.tm_mday) + " " + TwoDigits(when.tm_hour) + separators.time +
         TwoDigits(when.tm_min) + separators.time + TwoDigits(when.tm_sec);
}

std::string FormatFileDate(const std::tm& when) {
  return Year(when) + "-" + TwoDigits(when.tm_mon + 1) + TwoDigits(when.tm_mday);
}

}  // namespace zqx
