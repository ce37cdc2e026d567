#include "app/EventFeed.h"
#include "platform/Error.h"

namespace zqx {

struct EventFeed::Impl {};

EventFeed::EventFeed(Options, BridgeStatus&, Log) {
  throw Error("[events] is set, but this build of the program has no MQTT client: no scan events are sent");
}

EventFeed::~EventFeed() = default;

void EventFeed::Publish(const ScanRecord&) {}

}  // namespace zqx
