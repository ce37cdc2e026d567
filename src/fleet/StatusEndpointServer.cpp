/*
 * Answers HTTP requests for the bridge's metrics and health. The responder hands each path to
 * PageFor, which takes a fresh snapshot of the status; Families turns that into Prometheus metric
 * families and MetricsText serialises them. The callback holds the status by reference, so the
 * status must outlive the endpoint.
 */
#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <limits>

#include "fleet/StatusEndpoint.h"
#include "fleet/StatusHealth.h"
#include "platform/Error.h"
#include "platform/HttpResponder.h"

namespace zqx {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// The serialiser reads the member that fits the family's type, so the type given here must equal
// the family's. Anything but a counter is stored as a gauge; histograms are filled in by Families
// itself.
ClientMetric Value(double value, MetricType type, std::vector<ClientMetric::Label> labels = {}) {
  ClientMetric metric;
  metric.label = std::move(labels);
  if (type == MetricType::Counter) {
    metric.counter.value = value;
  } else {
    metric.gauge.value = value;
  }
  return metric;
}

// Makes a family of one metric without labels, using the same type for both so that they cannot
// disagree.
MetricFamily One(std::string name, std::string help, MetricType type, double value) {
  return {std::move(name), std::move(help), type, {Value(value, type)}};
}

double SecondsSince(const std::optional<StatusSnapshot::Clock::time_point>& when,
                    StatusSnapshot::Clock::time_point now) {
  if (!when) return 0;
  // Held at zero, as the time may lie slightly after now, for instance when it was set between
  // reading the clock and taking the snapshot. Two seconds ahead gives 0, not -2.
  return std::max(0.0, std::chrono::duration<double>(now - *when).count());
}

std::vector<MetricFamily> Families(const StatusSnapshot& s, StatusSnapshot::Clock::time_point now) {
  std::vector<MetricFamily> families;
  MetricFamily scans{"zqx_scans_total", "Scans handled, by how they ended", MetricType::Counter, {}};
  const std::pair<const char*, std::uint64_t> results[] = {
      {"found", s.found}, {"notfound", s.notFound}, {"failed", s.failed}, {"recorded", s.recorded}};
  // One family holds four series told apart by the result label. All four are written even at
  // zero, so a query finds them before the first such scan.
  for (const auto& [name, count] : results) {
    scans.metric.push_back(Value(static_cast<double>(count), MetricType::Counter, {{"result", name}}));
  }
  families.push_back(std::move(scans));

  ClientMetric answers;
  answers.histogram.sample_count = s.answerCount;
  // Prometheus counts time in seconds: 1500 ms becomes 1.5. The bounds below are divided in the
  // same way.
  answers.histogram.sample_sum = s.answerSumMs / 1000.0;
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < s.answerBuckets.size(); ++i) {
    // The snapshot counts each range by itself, while Prometheus wants every bucket to include the
    // lower ones: 3, 2 and 1 become 3, 5 and 6.
    cumulative += s.answerBuckets[i];
    // A bucket past the listed bounds takes the answers slower than all of them, so its bound is
    // infinity.
    const double bound = i < kAnswerBucketsMs.size() ? kAnswerBucketsMs[i] / 1000.0
                                                     : std::numeric_limits<double>::infinity();
    answers.histogram.bucket.push_back({cumulative, bound});
  }
  families.push_back({"zqx_answer_seconds", "Time from a line's arrival to its answer", MetricType::Histogram,
                      {answers}});

  // A flag converts to 1 or 0 when passed as the value.
  families.push_back(One("zqx_link_up", "1 while the serial port is open", MetricType::Gauge, s.portOpen));
  families.push_back(One("zqx_port_reopens_total", "Times the lost serial port was opened again",
                         MetricType::Counter, static_cast<double>(s.portReopens)));
  families.push_back(One("zqx_lines_waiting", "Received lines not yet handled", MetricType::Gauge,
                         static_cast<double>(s.linesWaiting)));
  // Negated, because the snapshot notes the absence while the metric tells the presence.
  families.push_back(One("zqx_source_up",
                         "1 while the data source answers; 0 while it is away and lines are answered without it",
                         MetricType::Gauge, !s.sourceAway));
  families.push_back(One("zqx_copy_usable", "1 while the local copy can answer a lookup", MetricType::Gauge,
                         s.copyUsable));
  families.push_back(One("zqx_lookup_ok", "1 when the data source answered the last lookup", MetricType::Gauge,
                         s.lastLookupAnswered));
  // Also 0 when central records are switched off, so 0 alone does not mean that the server is
  // down.
  families.push_back(One("zqx_central_up", "1 while the central database takes records", MetricType::Gauge,
                         s.centralOn && s.centralUp));
  families.push_back(One("zqx_spool_rows", "Scan records waiting for the central database", MetricType::Gauge,
                         static_cast<double>(s.spoolRows)));
  families.push_back(One("zqx_spool_set_aside_rows",
                         "Waiting records the central database refused, sent again at the next start",
                         MetricType::Gauge, static_cast<double>(s.spoolSetAside)));
  families.push_back(One("zqx_central_conflicts",
                         "Waiting records whose key the central database holds with other contents",
                         MetricType::Gauge, static_cast<double>(s.centralConflicts)));
  families.push_back(One("zqx_spool_oldest_age_seconds", "Age of the oldest waiting record (0: none)",
                         MetricType::Gauge, SecondsSince(s.oldestSpooled, now)));
  families.push_back(One("zqx_records_unspooled_total", "Scans whose record the spool could not keep",
                         MetricType::Counter, static_cast<double>(s.unspooled)));
  families.push_back(One("zqx_records_held", "Scan records held in memory until the spool or the server takes them",
                         MetricType::Gauge, static_cast<double>(s.heldInMemory)));
  families.push_back(One("zqx_records_lost_total",
                         "Scan records lost: beyond the bound of those held in memory, or without a number",
                         MetricType::Counter, static_cast<double>(s.recordsLost)));
  // The fault is kept as a text; an empty one means there is none.
  families.push_back(One("zqx_spool_fault", "1 while the spool's file cannot be written", MetricType::Gauge,
                         !s.spoolFault.empty()));
  families.push_back(One("zqx_copy_age_seconds", "Age of the local copy of the price table (0: none)",
                         MetricType::Gauge, SecondsSince(s.copyMade, now)));
  families.push_back(One("zqx_answers_from_copy_total", "Answers given from the local copy", MetricType::Counter,
                         static_cast<double>(s.answersFromCopy)));
  // As with the central database, 0 covers both a feed that is off and a broker that is away.
  families.push_back(One("zqx_broker_up", "1 while the event broker is connected", MetricType::Gauge,
                         s.eventsOn && s.brokerUp));
  families.push_back(One("zqx_events_dropped_total", "Scan events dropped while the broker was away",
                         MetricType::Counter, static_cast<double>(s.eventsDropped)));
  return families;
}

// The endpoint's pages; the status is read afresh for each request.
HttpAnswer PageFor(const std::string& path, const BridgeStatus& status) {
  // Paths must match exactly: "/metrics/" falls through to the 404.
  if (path == "/metrics") {
    return {200, "text/plain; version=0.0.4; charset=utf-8",
            MetricsText(status.Snapshot(), StatusSnapshot::Clock::now())};
  }
  if (path == "/health") {
    const Health health = HealthOf(status.Snapshot());
    // The status code alone tells a probe the outcome; the reason is in the body either way.
    return {health.Serving() ? 200 : 503, "text/plain; charset=utf-8", health.reason + "\n"};
  }
  return {404, "text/plain; charset=utf-8", "no such page; there are /health and /metrics\n"};
}

}  // namespace

// The time is a parameter, so the ages depend only on what is passed in.
std::string MetricsText(const StatusSnapshot& snapshot, StatusSnapshot::Clock::time_point now) {
  return prometheus::TextSerializer().Serialize(Families(snapshot, now));
}

// Keeps the HTTP responder out of the header, which the build without an endpoint shares.
struct StatusEndpoint::Impl {
  std::unique_ptr<HttpResponder> responder;
};

StatusEndpoint::StatusEndpoint(const HostPort& address, const BridgeStatus& status)
    : impl_(std::make_unique<Impl>()) {
  const bool v6 = address.host.find(':') != std::string::npos;
  const std::string listen = (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
  try {
    impl_->responder = std::make_unique<HttpResponder>(
        address.host, address.port, [&status](const std::string& path) { return PageFor(path, status); });
  } catch (const Error& error) {
    // Names the address along with the responder's reason. impl_ is already built and is freed as
    // the exception leaves.
    throw Error(MessageId::StatusCannotListen, {listen, error.what()});
  }
}

// Defined here because unique_ptr needs the complete Impl to delete it; the responder goes with
// it.
StatusEndpoint::~StatusEndpoint() = default;

}  // namespace zqx
