#pragma once
// What the status endpoint answers: whether the bridge is healthy, with a
// one-line reason, and the figures of its metrics.

#include <string>

#include "fleet/BridgeStatus.h"

namespace zqx {

struct Health {
  enum class Level {
    Ok,        // 200 "ok: …"
    Degraded,  // 200 "degraded: …": scans are answered and kept, but not all is well
    Down,      // 503: scans cannot be answered, or their records cannot be kept
  };
  Level level = Level::Down;
  std::string reason;  // one line, UTF-8, starting "ok: " or "degraded: " where it is not down
  bool Serving() const { return level != Level::Down; }
};

// Down while the port is closed, while the source is away without a usable
// copy, or while records can be neither spooled nor held; degraded while the
// copy answers for an away source, while records wait in the spool for an
// unreachable server, or while records are held in memory; ok otherwise.
Health HealthOf(const StatusSnapshot& snapshot);

}  // namespace zqx
