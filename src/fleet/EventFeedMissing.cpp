/*
 * Builds a feed without an MQTT client: the constructor throws EventsNoClient, so Publish does
 * nothing.
 */
#include "fleet/EventFeed.h"
#include "platform/Error.h"

namespace zqx {

struct EventFeed::Impl {};

EventFeed::EventFeed(Options, BridgeStatus&, Log) {
  throw Error(MessageId::EventsNoClient);
}

EventFeed::~EventFeed() = default;

void EventFeed::Publish(const ScanRecord&) {}

}  // namespace zqx
