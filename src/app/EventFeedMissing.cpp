/*
 * Takes the event feed's place in a build without an MQTT client: constructing one throws, so
 * Publish is left empty.
 */
#include "app/EventFeed.h"
#include "platform/Error.h"

namespace zqx {

struct EventFeed::Impl {};

EventFeed::EventFeed(Options options, BridgeStatus&, Log) {
  throw Error(std::string("[events] is set, but this build of the program has no MQTT client") +
              (options.tls ? " and no TLS" : "") + ": no scan events are sent");
}

EventFeed::~EventFeed() = default;

void EventFeed::Publish(const ScanRecord&) {}

}  // namespace zqx
