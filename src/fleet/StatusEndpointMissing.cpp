/*
 * Takes the endpoint's place in a build without one: constructing it throws, and the metrics text
 * is empty.
 */
#include "fleet/StatusEndpoint.h"
#include "platform/Error.h"

namespace zqx {

struct StatusEndpoint::Impl {};

StatusEndpoint::StatusEndpoint(const HostPort&, const BridgeStatus&) {
  throw Error(MessageId::StatusNoEndpoint);
}

StatusEndpoint::~StatusEndpoint() = default;

std::string MetricsText(const StatusSnapshot&, StatusSnapshot::Clock::time_point) { return {}; }

}  // namespace zqx
