#pragma once
// Waits for something a worker thread or another process does: polls the
// condition until it holds or a generous limit passes (a loaded machine is
// slow, a broken one never gets there).

#include <chrono>
#include <functional>
#include <thread>

namespace zqx::test {

inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds(90)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zqx::test
