#include "options/Settings.h"

#include <algorithm>
#include <cctype>

#include "platform/CodePage.h"

namespace zqx {

int ClampAutoCloseSeconds(int stored) {
  return std::clamp(stored, kMinAutoCloseSeconds, kMaxAutoCloseSeconds);
}

int NormaliseLineSpacing(int stored) { return stored == 0 || stored == 1 ? stored : -1; }

int NormaliseKind(int stored) {
  return stored >= 0 && stored <= 3 ? stored : static_cast<int>(DataSourceKind::MsAccess);
}

int ParseAutoCloseSeconds(const std::string& typed, int lastValid) {
  if (typed.empty() || typed.size() > 2) return lastValid;
  if (!std::all_of(typed.begin(), typed.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return lastValid;
  }
  int value = std::stoi(typed);
  return value >= kMinAutoCloseSeconds && value <= kMaxAutoCloseSeconds ? value : lastValid;
}

std::string CutTestText(const std::string& narrow) {
  return codepage::CutNarrow(narrow, kTestTextMaxBytes);
}

unsigned char AutoCloseByte(const Settings& settings) {
  return settings.AutoCloseEnabled ? static_cast<unsigned char>(settings.AutoCloseSeconds) : 0x80;
}

}  // namespace zqx
