/*
 * Takes the status endpoint's place in a build without one: constructing it throws, and the
 * metrics text is empty.
 */
#include "app/StatusEndpoint.h"
#include "platform/Error.h"

namespace zqx {

struct StatusEndpoint::Impl {};

StatusEndpoint::StatusEndpoint(const HostPort&, const BridgeStatus&) {
  throw Error("[status] listen is set, but this build of the program has no status endpoint");
}

StatusEndpoint::~StatusEndpoint() = default;

std::string MetricsText(const StatusSnapshot&, StatusSnapshot::Clock::time_point) { return {}; }

}  // namespace zqx
