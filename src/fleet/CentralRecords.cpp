/*
 * Turns each scan outcome into a record, has the spool number it, and sees that it is kept
 * somewhere or reported as lost. Configure decides which parts exist: spool and forwarder, the
 * spool alone for numbering, or neither. Record then goes through the spool first, falls back to
 * memory when the spool does not keep the record, and wakes the forwarder last. The forwarder
 * works on the same spool, held records and status from its own thread, so it is ended before any
 * of them is taken away.
 */
#include "fleet/CentralRecords.h"

#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/ZoneTime.h"

namespace zqx {
namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The milliseconds of the present second, when the scan's time is still in
// it; a scan handled in the second before gets 999.
int MillisecondsOf(const std::tm& scanned) {
  // For a scan at 12:00:05, a clock at 12:00:05.250 gives 250, while 12:00:06.010 gives 999, the
  // last moment of the scan's own second, and not 10, which would put it too early.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const std::tm local = *std::localtime(&seconds);
  if (local.tm_sec != scanned.tm_sec || local.tm_min != scanned.tm_min) return 999;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
                          1000);
}

}  // namespace

const char* ResultText(ScanOutcome::Result result) {
  switch (result) {
    case ScanOutcome::Result::Found:
      return "found";
    case ScanOutcome::Result::NotFound:
      return "notfound";
    case ScanOutcome::Result::Failed:
      return "failed";
    case ScanOutcome::Result::Recorded:
      return "recorded";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn about a new one.
  return "failed";
}

ScanRecord MakeScanRecord(const ScanOutcome& outcome, const std::string& station, int milliseconds) {
  ScanRecord record;
  record.station = station;
  record.time = FormatZonedTime(outcome.time, milliseconds);
  record.value = codepage::NarrowToUtf8(outcome.value);
  record.result = ResultText(outcome.result);
  record.answer = codepage::NarrowToUtf8(outcome.answer);
  record.answerMs = outcome.answerMs;
  return record;
}

// held_ reads options_, not the moved-from parameter; this works because options_ is declared
// before held_.
CentralRecords::CentralRecords(BridgeStatus& status, Options options)
    : status_(status), options_(std::move(options)), held_(status_, options_.heldBound) {}

CentralRecords::~CentralRecords() { Stop(); }

void CentralRecords::Stop() {
  // Joins the worker first, so that KeepHeld is alone with the held records.
  forwarder_.reset();
  KeepHeld();
  status_.Update([](StatusSnapshot& s) { s.centralUp = false; });
}

void CentralRecords::Say(const std::string& line) {
  if (options_.log) options_.log(line);
}

// The last chance for held records: all of them leave memory here. If 5 are held and Keep takes 3,
// the last 2 are named and recordsLost grows by 2; if Keep throws, kept stays 0 and all 5 are
// named.
void CentralRecords::KeepHeld() {
  const std::vector<MadeRecord> held = held_.Front(held_.Size());
  if (held.empty() || !spool_) return;
  std::size_t kept = 0;
  std::string why = "the spool is full (" + std::to_string(spool_->Capacity()) + " records)";
  try {
    kept = spool_->Keep(held);
  } catch (const std::exception& error) {
    why = error.what();
  }
  held_.DropFront(held.size());
  if (kept == held.size()) return;
  std::string named;
  for (std::size_t i = kept; i < held.size(); ++i) {
    const ScanRecord& record = held[i].first;
    named += (named.empty() ? "" : ", ") + record.station + " #" + std::to_string(record.sequence) + " = " +
             record.value;
  }
  Say("Central records lost at the end, held in memory and " + why + ": " + named);
  status_.Update([&](StatusSnapshot& s) { s.recordsLost += held.size() - kept; });
}

void CentralRecords::Configure(const CentralSettings& settings, bool numbered) {
  const bool running = forwarder_ != nullptr;
  if (running && settings == settings_) {
    forwarder_->SendSetAsideAgain();
    return;
  }
  // The old forwarder refers to spool_ and held_, so it must be gone before either is touched
  // below.
  forwarder_.reset();
  // With central records off nobody would send the held ones later. When they stay on, the next
  // forwarder takes them over.
  if (!settings.On()) KeepHeld();
  settings_ = settings;
  station_ = codepage::NarrowToUtf8(settings.station);
  if (station_.empty()) {
    // The spool lives in the program folder.
    const std::size_t separator = options_.spoolPath.find_last_of("/\\");
    station_ = DefaultStation(separator == std::string::npos ? std::string()
                                                             : options_.spoolPath.substr(0, separator));
  }
  status_.Update([&](StatusSnapshot& s) {
    s.centralOn = settings.On();
    s.centralUp = false;
  });
  if (!settings.On() && !numbered) {
    spool_.reset();
    return;
  }
  // An open spool is kept when settings change. If opening throws, forwarder_ is still null, so
  // calling again with the same settings runs through here once more.
  if (!spool_) spool_ = std::make_unique<ScanSpool>(options_.spoolPath, options_.capacity);
  if (!settings.On()) return;
  CentralForwarder::Options forward;
  forward.connect = codepage::NarrowToUtf8(settings.connect);
  forward.table = codepage::NarrowToUtf8(settings.table);
  forward.firstRetry = options_.firstRetry;
  forward.lastRetry = options_.lastRetry;
  forward.idleCheck = options_.idleCheck;
  forward.station = station_;
  forward.log = options_.workerLog;
  forwarder_ = std::make_unique<CentralForwarder>(*spool_, held_, status_, std::move(forward));
}

void CentralRecords::Hold(const ScanRecord& record, std::int64_t madeMs, const std::string& why) {
  const std::string which = record.station + " #" + std::to_string(record.sequence) + " = " + record.value;
  // Counted before the outcome is known, so a lost record appears in both unspooled and
  // recordsLost.
  status_.Update([](StatusSnapshot& s) { ++s.unspooled; });
  if (held_.Hold({record, madeMs})) {
    Say("Central record not spooled, " + why + ": " + which +
        "; held in memory until the spool or the server takes it");
    return;
  }
  Say("Central record lost, " + why + " and " + std::to_string(held_.Bound()) +
      " records are held in memory already: " + which);
  status_.Update([](StatusSnapshot& s) { ++s.recordsLost; });
}

std::optional<ScanRecord> CentralRecords::Record(const ScanOutcome& outcome) {
  if (!spool_) return std::nullopt;
  ScanRecord record = MakeScanRecord(outcome, station_, MillisecondsOf(outcome.time));
  const bool keep = settings_.On();
  const std::int64_t madeMs = NowMs();
  ScanSpool::Added added;
  try {
    added = spool_->Add(record, keep, madeMs);
  } catch (const std::exception& error) {
    Say("Central record lost, it could not be numbered (" + std::string(error.what()) + "): " + record.station +
        " = " + record.value);
    status_.Update([&](StatusSnapshot& s) {
      if (keep) ++s.unspooled;
      ++s.recordsLost;
      s.spoolFault = error.what();
    });
    return std::nullopt;
  }
  if (ShowSpoolFault(status_, added.fault)) {
    if (added.fault.empty()) {
      Say("Central records: the spool is written again");
    } else {
      Say("Central records: the spool cannot be written (" + added.fault +
          "); scans are numbered all the same" +
          (keep ? ", their records held in memory (at most " + std::to_string(held_.Bound()) +
                      ") until the spool or the server takes them"
                : std::string()));
    }
  }
  // No fault and yet not kept means the spool is full. The record has its number either way.
  if (keep && !added.kept) {
    Hold(record, madeMs,
         added.fault.empty() ? "the spool is full (" + std::to_string(spool_->Capacity()) + " records)"
                             : "the spool cannot be written");
  }
  if (!keep) return record;
  const std::uint64_t rows = spool_->Rows();
  const std::uint64_t capacity = spool_->Capacity();
  // Whole-number arithmetic: with a capacity of 1000 the line comes at 900 rows, and can come
  // again only after the rows fell below 800.
  const bool nearFull = rows * 10 >= capacity * 9;
  if (nearFull && !nearFullSaid_) {
    Say("Central records: the spool is nearly full (" + std::to_string(rows) + " of " + std::to_string(capacity) +
        " records wait for the server)");
    nearFullSaid_ = true;
  }
  // Said again only after it has emptied well below the mark.
  if (rows * 10 < capacity * 8) nearFullSaid_ = false;
  status_.Update([&](StatusSnapshot& s) {
    s.spoolRows = rows;
    if (!s.oldestSpooled && rows > 0) s.oldestSpooled = StatusSnapshot::Clock::now();
  });
  // Also done for a record held in memory, since the forwarder's turn begins by moving those into
  // the spool.
  if (forwarder_) forwarder_->Wake();
  return record;
}

}  // namespace zqx
