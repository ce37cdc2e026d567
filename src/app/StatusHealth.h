#pragma once
// What the status endpoint answers: whether the bridge is healthy, with a
// one-line reason, and the figures of its metrics.

#include <string>

#include "app/BridgeStatus.h"

namespace zqx {

struct Health {
  bool ok = false;
  std::string reason;  // one line, UTF-8
};

// Healthy when the port is open and the data source answered the last
// lookup (or none was asked yet).
Health HealthOf(const StatusSnapshot& snapshot);

}  // namespace zqx
