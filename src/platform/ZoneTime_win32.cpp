#include "platform/ZoneTime.h"

namespace zqx {

long UtcOffsetSeconds(const std::tm& local) {
  // The same fields read as UTC, less the instant they name locally.
  std::tm asLocal = local;
  std::tm asUtc = local;
  const std::time_t when = std::mktime(&asLocal);
  const std::time_t fieldsAsUtc = _mkgmtime(&asUtc);
  if (when == static_cast<std::time_t>(-1) || fieldsAsUtc == static_cast<std::time_t>(-1)) return 0;
  return static_cast<long>(fieldsAsUtc - when);
}

}  // namespace zqx
