#pragma once
// How long the program waits for a data source: to connect, and for each
// lookup or listing. A driver that ignores its own time-outs is cut off all
// the same (SourceThread), so these are upper bounds on every wait.

#include <chrono>

namespace zqx::data {

struct TimeLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds query{30};
};

}  // namespace zqx::data
