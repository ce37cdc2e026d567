/*
 * Joins local time fields, milliseconds and the offset from UtcOffsetSeconds into one text.
 */
#include "platform/ZoneTime.h"

#include <cstdio>
#include <cstdlib>

namespace zqx {

std::string FormatZonedTime(const std::tm& local, int milliseconds) {
  const long offset = UtcOffsetSeconds(local);
  // The sign is printed separately: -12600 seconds gives 210 minutes, which prints as -03:30.
  const long minutes = std::labs(offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds % 1000,
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

}  // namespace zqx
