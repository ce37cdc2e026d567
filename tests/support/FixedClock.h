#pragma once
// The clock of the dated-file tests: always 2012/03/23 14:05:09.

#include <ctime>

namespace zqx::test {

inline std::tm FixedClock() {
  std::tm when{};
  when.tm_year = 2012 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 23;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  return when;
}

}  // namespace zqx::test
