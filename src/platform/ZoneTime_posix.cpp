/*
 * Finds the offset by a round trip through mktime and localtime_r.
 */
#include "platform/ZoneTime.h"

namespace zqx {

long UtcOffsetSeconds(const std::tm& local) {
  // mktime normalises the fields it is given.
  std::tm copy = local;
  const std::time_t when = std::mktime(&copy);
  std::tm resolved{};
  if (when == static_cast<std::time_t>(-1) || !localtime_r(&when, &resolved)) return 0;
  return resolved.tm_gmtoff;
}

}  // namespace zqx
