#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "fleet/EventFeed.h"
#include "fleet/ScanJson.h"
#include "platform/DetachedThread.h"
#include "platform/Error.h"
#include "platform/NarrowPath.h"

namespace zqx {
namespace {

// Events handed to the client and not yet confirmed by the broker.
constexpr std::size_t kInFlight = 20;
// How long a stop waits for the sender and the client's thread; one stuck
// in a connect (a host name whose lookup hangs) is left behind.
constexpr auto kStopWait = std::chrono::seconds(3);

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

struct EventFeed::Impl {
  Impl(Options o, BridgeStatus& s, Log l)
      : options(std::move(o)), status(s), log(std::move(l)), queue(options.capacity) {}

  Options options;
  BridgeStatus& status;
  Log log;
  std::string address;
  mosquitto* client = nullptr;

  std::mutex mutex;
  std::condition_variable wake;
  EventQueue queue;
  std::set<int> inFlight;
  std::set<int> confirmedEarly;  // confirmed before their sender noted them
  bool connected = false;
  bool awayLogged = false;
  bool stopping = false;
  bool loopStarted = false;
  std::uint64_t dropped = 0;
  std::uint64_t droppedUnlogged = 0;
  std::thread sender;

  // Why the broker is away, in words a user can act on. A refused TLS
  // connection is told by the client's error report, which names the cause.
  std::string AwayReason(int rc, const std::string& report = "") const {
    if (rc != MOSQ_ERR_TLS) return mosquitto_strerror(rc);
    return "the TLS connection failed (" + (report.empty() ? std::string(mosquitto_strerror(rc)) : report) +
           "): check that [events] cafile is the authority that signed the broker's certificate and that the "
           "certificate names " + options.host;
  }

  // An error the client reports while it connects. The client ends its
  // thread on a failed TLS handshake, at times without a disconnect to tell
  // it; this report is then the only word of it.
  void ErrorReported(const char* text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping || connected || awayLogged) return;
    log("EVENTS BROKER AWAY " + address + ": " + AwayReason(MOSQ_ERR_TLS, text));
    awayLogged = true;
  }

  // Under the lock: the count of dropped events, once per run of drops.
  void LogDropsLocked() {
    if (droppedUnlogged == 0) return;
    log("EVENTS DROPPED " + std::to_string(droppedUnlogged) + " (the oldest, while the broker was away and " +
        std::to_string(options.capacity) + " waited)");
    droppedUnlogged = 0;
  }

  void Connected(int rc) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
    if (rc != 0) {
      if (!awayLogged) log("EVENTS BROKER AWAY " + address + ": " + mosquitto_connack_string(rc));
      awayLogged = true;
      return;
    }
    connected = true;
    awayLogged = false;
    // What was handed over before is the client's to send again; the window
    // starts afresh so that an event it lost cannot hold the sender.
    inFlight.clear();
    confirmedEarly.clear();
    log("EVENTS BROKER UP " + address);
    LogDropsLocked();
    status.Update([](StatusSnapshot& s) { s.brokerUp = true; });
    wake.notify_all();
  }

  void Disconnected(int rc) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
    connected = false;
    if (!awayLogged) log("EVENTS BROKER AWAY " + address + ": " + AwayReason(rc));
    awayLogged = true;
    status.Update([](StatusSnapshot& s) { s.brokerUp = false; });
  }

  void Confirmed(int mid) {
    std::lock_guard<std::mutex> lock(mutex);
    if (inFlight.erase(mid) == 0) confirmedEarly.insert(mid);
    wake.notify_all();
  }

  // The sender: makes the first connect, then hands queued events to the
  // client in order while the broker is up and fewer than kInFlight wait for
  // its confirmation.
  void Send() {
    std::unique_lock<std::mutex> lock(mutex);
    // The client's thread tries again by itself only once a first connect
    // got under way; until then the tries are made here. A connect looks up
    // the host name, which can take long: it is made here, never on the
    // thread that started the feed.
    auto delay = std::chrono::seconds(0);
    bool first = true;
    while (!loopStarted) {
      if (wake.wait_for(lock, delay, [&] { return stopping; })) return;
      delay = std::clamp(delay * 2, std::chrono::seconds(1), std::chrono::seconds(10));
      lock.unlock();
      int rc = first ? mosquitto_connect_async(client, options.host.c_str(), options.port, 30)
                     : mosquitto_reconnect_async(client);
      first = false;
      if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(client);
      lock.lock();
      loopStarted = rc == MOSQ_ERR_SUCCESS;
      if (!loopStarted && !awayLogged && !stopping) {
        log("EVENTS BROKER AWAY " + address + ": " + AwayReason(rc));
        awayLogged = true;
      }
    }
    for (;;) {
      wake.wait(lock, [&] { return stopping || (connected && !queue.Empty() && inFlight.size() < kInFlight); });
      if (stopping) return;
      std::string payload = queue.Pop();
      lock.unlock();
      int mid = 0;
      const int rc = mosquitto_publish(client, &mid, options.topic.c_str(), static_cast<int>(payload.size()),
                                       payload.data(), 1, false);
      lock.lock();
      if (rc == MOSQ_ERR_SUCCESS) {
        if (confirmedEarly.erase(mid) == 0) inFlight.insert(mid);
      } else if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) {
        // Sent again once the client is connected again.
        queue.PushFront(std::move(payload));
        connected = false;
      } else {
        log(std::string("EVENT NOT SENT: ") + mosquitto_strerror(rc));
      }
    }
  }
};

namespace {

EventFeed::Impl& FeedOf(void* object) { return *static_cast<EventFeed::Impl*>(object); }

// The broker is reached over TLS, its certificate checked against the file
// of options.caFile and its name against the host.
void SetUpTls(EventFeed::Impl& feed) {
  const std::string caFile = Utf8FromNarrowPath(feed.options.caFile);
  const int rc = mosquitto_tls_set(feed.client, feed.options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
  if (rc == MOSQ_ERR_NOT_SUPPORTED) {
    throw Error(MessageId::EventsNoTls);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    throw Error(MessageId::EventsCafileUnreadable, {caFile});
  }
  mosquitto_log_callback_set(feed.client, [](mosquitto*, void* object, int level, const char* text) {
    if ((level & MOSQ_LOG_ERR) != 0 && text != nullptr) FeedOf(object).ErrorReported(text);
  });
}

}  // namespace

EventFeed::EventFeed(Options options, BridgeStatus& status, Log log)
    : impl_(std::make_shared<Impl>(std::move(options), status, std::move(log))) {
  InitLibrary();
  Impl& feed = *impl_;
  feed.address = feed.options.host + ":" + std::to_string(feed.options.port);
  if (feed.options.topic.empty() || mosquitto_pub_topic_check(feed.options.topic.c_str()) != MOSQ_ERR_SUCCESS) {
    throw Error(MessageId::EventsTopicInvalid, {feed.options.topic});
  }
  feed.client = mosquitto_new(nullptr, true, &feed);
  if (feed.client == nullptr) throw Error(MessageId::EventsClientUnmade);
  mosquitto_connect_callback_set(feed.client, [](mosquitto*, void* object, int rc) { FeedOf(object).Connected(rc); });
  mosquitto_disconnect_callback_set(feed.client,
                                    [](mosquitto*, void* object, int rc) { FeedOf(object).Disconnected(rc); });
  mosquitto_publish_callback_set(feed.client, [](mosquitto*, void* object, int mid) { FeedOf(object).Confirmed(mid); });
  mosquitto_reconnect_delay_set(feed.client, 1, 10, true);
  mosquitto_max_inflight_messages_set(feed.client, kInFlight);
  try {
    if (feed.options.tls) SetUpTls(feed);
  } catch (const Error&) {
    mosquitto_destroy(feed.client);
    throw;
  }
  if (!feed.options.user.empty()) {
    mosquitto_username_pw_set(feed.client, feed.options.user.c_str(),
                              feed.options.password.empty() ? nullptr : feed.options.password.c_str());
  }
  feed.sender = std::thread([&feed] { feed.Send(); });
}

EventFeed::~EventFeed() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
    impl_->LogDropsLocked();
    // What still waits is lost because the bridge stops, whatever the broker did.
    if (!impl_->queue.Empty()) {
      impl_->log("EVENTS DROPPED AT STOP " + std::to_string(impl_->queue.Size()) +
                 " (still waiting to be sent when the bridge stopped)");
    }
    impl_->status.Update([](StatusSnapshot& s) { s.brokerUp = false; });
  }
  impl_->wake.notify_all();
  // The sender and the client's thread end at once, unless one is stuck in
  // a connect; then both are left to end with the program.
  std::shared_ptr<Impl> feed = impl_;
  auto stopped = std::async(std::launch::async, [feed] {
    feed->sender.join();
    mosquitto_disconnect(feed->client);
    mosquitto_loop_stop(feed->client, false);
    mosquitto_destroy(feed->client);
  });
  if (stopped.wait_for(kStopWait) != std::future_status::ready) {
    // Keeps the stop's future alive (its destructor would wait) until it ends.
    StartDetachedThread([done = std::make_shared<std::future<void>>(std::move(stopped))] { done->wait(); });
  }
}

void EventFeed::Publish(const ScanRecord& record) {
  std::string payload = ScanRecordJson(record);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->queue.Push(std::move(payload))) {
    if (impl_->droppedUnlogged == 0) {
      impl_->log("EVENTS QUEUE FULL (" + std::to_string(impl_->options.capacity) +
                 " waiting): the oldest events are dropped until the broker is back");
    }
    ++impl_->dropped;
    ++impl_->droppedUnlogged;
    impl_->status.Update([n = impl_->dropped](StatusSnapshot& s) { s.eventsDropped = n; });
  }
  impl_->wake.notify_all();
}

}  // namespace zqx
