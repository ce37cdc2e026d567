#pragma once
// Each scan as a numbered record: given a sequence number of its station
// (kept in the spool file, never handed out twice), kept in the spool and
// carried to the central table by the forwarder when [central] is on. The
// main thread numbers and spools; the forwarder sends.
//
// A record the spool cannot keep (the spool is full, or its file cannot be
// written, as on a full disk) still has its own number and is held in
// memory until the spool or the server takes it; each is named in the run
// log and counted in BridgeStatus::unspooled. Those beyond the memory's
// bound are named as lost and counted in recordsLost. Scan events never wait
// for the spool: a scan with a number is handed on whatever the spool did.
// The run log also says when the spool is 90% full.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fleet/BridgeStatus.h"
#include "fleet/CentralForwarder.h"
#include "fleet/HeldRecords.h"
#include "fleet/ScanRecord.h"
#include "fleet/ScanSpool.h"
#include "lookup/ScanOutcome.h"
#include "options/CentralSettings.h"

namespace zqx {

inline constexpr const char* kSpoolFileName = "ZQXspool.db";

class CentralRecords {
 public:
  struct Options {
    std::string spoolPath;  // UTF-8
    std::uint64_t capacity = ScanSpool::kDefaultCapacity;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds lastRetry{30000};
    // Run-log lines (UTF-8): `log` on the main thread (a scan the spool
    // could not keep, the spool nearly full), `workerLog` on the
    // forwarder's (the server reached or away).
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> workerLog;
    // Records held in memory while the spool cannot take them, at most.
    std::size_t heldBound = HeldRecords::kDefaultBound;
    std::chrono::milliseconds idleCheck{60000};  // the server checked while no scan comes
  };

  CentralRecords(BridgeStatus& status, Options options);
  ~CentralRecords();
  CentralRecords(const CentralRecords&) = delete;
  CentralRecords& operator=(const CentralRecords&) = delete;

  // Takes the settings (narrow): with [central] on, the spool is opened and
  // the forwarder started (started again when the settings changed, else
  // told to send the records set aside again); with it off and `numbered`,
  // only the numbering is kept; otherwise everything ends. Throws zqx::Error
  // when the spool cannot be opened.
  void Configure(const CentralSettings& settings, bool numbered);

  // Whether scans are numbered now.
  bool Active() const { return spool_ != nullptr; }

  // Main thread: the scan's record, numbered and (with [central] on)
  // spooled or held; none when not active or when it could not be numbered.
  std::optional<ScanRecord> Record(const ScanOutcome& outcome);

  // Ends the forwarder; the spool stays as it is and takes what is held,
  // as far as it can (the rest is named as lost).
  void Stop();

 private:
  void Say(const std::string& line);
  // Holds a record the spool did not take, or names it as lost.
  void Hold(const ScanRecord& record, std::int64_t madeMs, const std::string& why);
  // Main thread, no forwarder running: the held records into the spool.
  void KeepHeld();

  BridgeStatus& status_;
  Options options_;
  CentralSettings settings_;
  std::string station_;  // UTF-8
  HeldRecords held_;
  std::unique_ptr<ScanSpool> spool_;
  std::unique_ptr<CentralForwarder> forwarder_;
  bool nearFullSaid_ = false;  // the run log said the spool is nearly full
};

// The result's text in a record: "found", "notfound", "failed", "recorded".
const char* ResultText(ScanOutcome::Result result);

// A scan's record without its sequence: texts in UTF-8, the time with its
// zone (milliseconds as given).
ScanRecord MakeScanRecord(const ScanOutcome& outcome, const std::string& station, int milliseconds);

}  // namespace zqx
