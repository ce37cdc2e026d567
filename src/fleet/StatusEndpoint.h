#pragma once
// The status endpoint: a small HTTP server on a thread of its own answering
// GET /metrics (Prometheus' text format) and GET /health from the bridge's
// status, so that the office can see which counters are alive.

#include <memory>
#include <string>
#include <vector>

#include "fleet/BridgeStatus.h"
#include "options/EventsStatusSettings.h"

namespace zqx {

class StatusEndpoint {
 public:
  // Listens on the address (see StatusListenAddress). Throws zqx::Error when
  // it cannot (the port taken, a bad address, a build without the endpoint).
  StatusEndpoint(const HostPort& address, const BridgeStatus& status);
  // Stops listening and closes its connections.
  ~StatusEndpoint();
  StatusEndpoint(const StatusEndpoint&) = delete;
  StatusEndpoint& operator=(const StatusEndpoint&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The metrics of a snapshot in Prometheus' text format, at the time `now`.
std::string MetricsText(const StatusSnapshot& snapshot, StatusSnapshot::Clock::time_point now);

}  // namespace zqx
