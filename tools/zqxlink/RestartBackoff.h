#pragma once
// How long the service waits before it starts a bridge again that ended
// without being asked to: 1 s, then twice as long each time it ends again,
// at most 30 s; a bridge that stayed linked for a minute counts as healthy,
// and its next end waits 1 s again.

#include <algorithm>
#include <chrono>

namespace zqxlink {

class RestartBackoff {
 public:
  static constexpr std::chrono::seconds kFirst{1};
  static constexpr std::chrono::seconds kLongest{30};
  static constexpr std::chrono::seconds kHealthy{60};

  // The bridge ended after it had been linked for `linkedFor` (zero: it
  // never linked). The wait before the next start.
  std::chrono::seconds Next(std::chrono::steady_clock::duration linkedFor) {
    if (linkedFor >= kHealthy) next_ = kFirst;
    const std::chrono::seconds wait = next_;
    next_ = std::min(next_ * 2, kLongest);
    return wait;
  }

 private:
  std::chrono::seconds next_ = kFirst;
};

}  // namespace zqxlink
