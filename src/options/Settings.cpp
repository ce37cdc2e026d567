/*
 * Brings stored and typed option values into the ranges the program works with. Stored numbers are
 * clamped or replaced by a fallback, while typed seconds outside the range leave the last valid
 * value standing.
 */
#include "options/Settings.h"

#include <algorithm>
#include <cctype>

#include "platform/CodePage.h"

namespace zqx {

int ClampAutoCloseSeconds(int stored) {
  return std::clamp(stored, kMinAutoCloseSeconds, kMaxAutoCloseSeconds);
}

int ClampOfflineMinutes(int stored) { return std::clamp(stored, kMinOfflineMinutes, kMaxOfflineMinutes); }

int ClampOfflineMaxAgeHours(int stored) {
  return std::clamp(stored, kMinOfflineMaxAgeHours, kMaxOfflineMaxAgeHours);
}

int NormaliseLineSpacing(int stored) { return stored == 0 || stored == 1 ? stored : -1; }

int NormaliseKind(int stored) {
  return stored >= 0 && stored <= 3 ? stored : static_cast<int>(DataSourceKind::MsAccess);
}

int ParseAutoCloseSeconds(const std::string& typed, int lastValid) {
  // An optional sign, then decimal digits ("010" and "+5" count); nothing else.
  std::size_t i = typed.empty() || (typed[0] != '+' && typed[0] != '-') ? 0 : 1;
  // Empty text or a lone sign has no digits; returning here also makes typed[0] below valid.
  if (i == typed.size()) return lastValid;
  long value = 0;
  for (; i < typed.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(typed[i]))) return lastValid;
    // The cap of 1000 lies far above the allowed maximum, so a capped number is still refused.
    value = std::min(value * 10 + (typed[i] - '0'), 1000L);  // large stays large, never overflows
  }
  if (typed[0] == '-') value = -value;
  return value >= kMinAutoCloseSeconds && value <= kMaxAutoCloseSeconds ? static_cast<int>(value)
                                                                          : lastValid;
}

std::string CutTestText(const std::string& narrow) {
  return codepage::CutNarrow(narrow, kTestTextMaxBytes);
}

unsigned char AutoCloseByte(const Settings& settings) {
  // Seconds from 1 to 10 fit in the byte and cannot be mistaken for 0x80.
  return settings.AutoCloseEnabled ? static_cast<unsigned char>(settings.AutoCloseSeconds) : 0x80;
}

}  // namespace zqx
