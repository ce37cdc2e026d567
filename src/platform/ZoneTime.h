#pragma once
// Local times with their offset from UTC, as records shared across time
// zones carry them.

#include <ctime>
#include <string>

namespace zqx {

// Seconds east of UTC in force at the local time `local` (a daylight-saving
// time counts).
long UtcOffsetSeconds(const std::tm& local);

// "2026-12-16T09:30:05.123+08:00": the local time, its milliseconds (0-999)
// and its offset from UTC.
std::string FormatZonedTime(const std::tm& local, int milliseconds);

}  // namespace zqx
