#pragma once
// Scan events published to an MQTT broker, one JSON object per scan record,
// with QoS 1. Publish only queues: the client library's own thread talks to
// the broker and a sender thread hands it the queued events in order, so a
// broker that is slow or away never delays an answer. While it is away,
// events wait in a bounded queue; when the queue is full the oldest are
// dropped and counted in the run log. The client reconnects by itself.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "fleet/BridgeStatus.h"
#include "fleet/ScanRecord.h"

namespace zqx {

// Messages waiting to be sent, at most `capacity`; a new one beyond that
// drops the oldest.
class EventQueue {
 public:
  explicit EventQueue(std::size_t capacity) : capacity_(capacity) {}
  // True when the oldest message was dropped to make room.
  bool Push(std::string message);
  // Back at the front, as the next to send (one that could not be handed over).
  void PushFront(std::string message);
  std::string Pop();  // the oldest; the queue must not be empty
  bool Empty() const { return messages_.empty(); }
  std::size_t Size() const { return messages_.size(); }

 private:
  std::size_t capacity_;
  std::deque<std::string> messages_;
};

inline constexpr std::size_t kEventQueueCapacity = 10000;

class EventFeed {
 public:
  struct Options {
    std::string host;
    int port = 1883;
    std::string topic;
    std::string user;      // empty: none sent
    std::string password;  // UTF-8
    std::size_t capacity = kEventQueueCapacity;
    bool tls = false;
    // With tls: the authority that signed the broker's certificate (PEM), as
    // a path the program holds (platform/NarrowPath.h).
    std::string caFile{};
  };
  // Run log lines ("EVENTS BROKER UP ..."); called on any thread.
  using Log = std::function<void(const std::string&)>;

  // Starts connecting in the background; the broker need not be up. Keeps
  // brokerUp and eventsDropped of `status`. Throws zqx::Error when this build
  // has no MQTT client (or, with tls, no TLS) or the client cannot be set up.
  EventFeed(Options options, BridgeStatus& status, Log log);
  // Stops within a few seconds whatever the broker does; events still
  // waiting are dropped (their count is logged).
  ~EventFeed();
  EventFeed(const EventFeed&) = delete;
  EventFeed& operator=(const EventFeed&) = delete;

  // Queues the record's event; never waits on the network.
  void Publish(const ScanRecord& record);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace zqx
