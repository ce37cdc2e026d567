/*
 * Carries scan records from the spool and from memory to a table on an ODBC server. Run is the
 * worker thread's loop: each turn moves held records into the spool, opens a ServerSession if
 * there is none, sends what is still held and then the spool in batches. Failures travel as
 * exceptions up to Run, which drops the session and waits before the next turn. Callers steer the
 * worker through flags guarded by mutex_ and the atomic interrupted_.
 */
#include "fleet/CentralForwarder.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "fleet/CentralTable.h"
#include "lookup/data/ConnectionString.h"
#include "lookup/data/OdbcBackend.h"
#include "lookup/data/SourceThread.h"
#include "platform/Error.h"

namespace zqx {

// The open connection to the central server, driven from its own thread so
// that a silent server never holds up a stop.
class ServerSession {
 public:
  // Opens the connection under the connect limit, then has the table checked or created and its
  // key read under the query limit. A throw at any step leaves no session, so Run starts over at
  // its next try.
  ServerSession(const std::string& connect, const std::string& table, const std::atomic<bool>& interrupted)
      : table_(table) {
    const data::DataSourceTarget target = data::ResolveConnectionString(connect);
    if (target.kind != data::SourceKind::Odbc) {
      throw Error(MessageId::CentralNeedsOdbc);
    }
    limits_ = target.limits;
    const std::string odbc = target.odbc;
    const data::TimeLimits limits = target.limits;
    // The lambdas here and below capture by value because they run on the source's thread: a call
    // that outlasts its caller must not read the caller's locals.
    source_ = std::make_unique<data::SourceThread>(
        [odbc, limits, connect]() -> std::unique_ptr<data::DataBackend> {
          try {
            return std::make_unique<data::OdbcBackend>(odbc, limits);
          } catch (const Abort&) {
            throw;
          } catch (const Error& error) {
            throw Error(data::ScrubSecrets(error.what(), connect));
          }
        },
        limits.connect, interrupted);
    key_ = source_->Call<CentralKey>(
        [table](data::DataBackend& backend) {
          return EnsureCentralTable(static_cast<data::OdbcBackend&>(backend), table);
        },
        limits_.query);
  }

  Sent Insert(const ScanRecord& record) {
    return source_->Call<Sent>(
        [table = table_, key = key_, record](data::DataBackend& backend) {
          return InsertCentralRecord(static_cast<data::OdbcBackend&>(backend), table, key, record);
        },
        limits_.query);
  }

  std::int64_t LastSequence(const std::string& station, const std::string& spool) {
    return source_->Call<std::int64_t>(
        [table = table_, key = key_, station, spool](data::DataBackend& backend) {
          return LastCentralSequence(static_cast<data::OdbcBackend&>(backend), table, key, station, spool);
        },
        limits_.query);
  }

  // A cheap statement on the table: throws when the server is away.
  void Check() {
    source_->Call<bool>(
        [table = table_](data::DataBackend& backend) {
          auto& server = static_cast<data::OdbcBackend&>(backend);
          // The condition matches no row, yet the server still has to answer for the table, so a
          // missing table throws too.
          server.Execute("SELECT COUNT(*) FROM " + server.QuoteName(table) + " WHERE 1 = 0");
          return true;
        },
        limits_.query);
  }

 private:
  std::string table_;
  CentralKey key_;
  data::TimeLimits limits_;
  std::unique_ptr<data::SourceThread> source_;
};

namespace {

// Records taken per round. It also limits how a refused record is judged: only a later success in
// the same batch gets it sent again and perhaps set aside.
constexpr std::size_t kBatch = 200;

// A server's message on one line.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    // A run of line breaks becomes one space and leading breaks vanish, so a, CR, LF, b gives "a
    // b".
    if (c == '\r' || c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A record in the run log: its key, when, what, how it ended.
std::string Described(const ScanRecord& record) {
  return record.station + " #" + std::to_string(record.sequence) + " (spool " +
         (record.spool.empty() ? std::string("none") : record.spool) + ") " + record.time + " = " + record.value +
         " [" + record.result + ", " + OneLine(record.answer) + ", " + std::to_string(record.answerMs) + " ms]";
}

}  // namespace

CentralForwarder::CentralForwarder(ScanSpool& spool, HeldRecords& held, BridgeStatus& status, Options options)
    : spool_(spool), held_(held), status_(status), options_(std::move(options)) {
  // Published before the thread starts, so the status shows records left from an earlier run even
  // while the server is away.
  ShowSpool();
  thread_ = std::thread([this] { Run(); });
}

CentralForwarder::~CentralForwarder() { Stop(); }

void CentralForwarder::Wake() {
  // Set under the mutex Run waits with, so a wake between Run's test and its sleep is not lost.
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ = true;
  wake_.notify_one();
}

void CentralForwarder::SendSetAsideAgain() {
  std::lock_guard<std::mutex> lock(mutex_);
  returnAside_ = true;
  pending_ = true;
  wake_.notify_one();
}

void CentralForwarder::Stop() {
  {
    // Run may be asleep on wake_ or inside a server call: stop_ ends the sleep, and interrupted_
    // is the flag the session's source thread was given. The lock is released before the join
    // because Run needs it to see stop_.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    interrupted_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  status_.Update([](StatusSnapshot& s) { s.centralUp = false; });
}

void CentralForwarder::Log(const std::string& line) {
  if (options_.log) options_.log(line);
}

void CentralForwarder::ShowSpool() {
  const std::uint64_t rows = spool_.Rows();
  const std::uint64_t setAside = spool_.SetAsideRows();
  const std::uint64_t conflicts = spool_.ConflictRows();
  const std::optional<std::int64_t> oldest = spool_.OldestMadeMs();
  status_.Update([&](StatusSnapshot& s) {
    s.spoolRows = rows;
    s.spoolSetAside = setAside;
    s.centralConflicts = conflicts;
    s.spoolCapacity = spool_.Capacity();
    s.oldestSpooled.reset();
    if (oldest) s.oldestSpooled = StatusSnapshot::Clock::time_point(std::chrono::milliseconds(*oldest));
  });
}

// A record stored at this second try joins `stored`. A conflict needs nothing more, as Deliver has
// already put it out of line. Any failure other than a refusal leaves the loop, and the records
// not yet dealt with stay in the spool.
void CentralForwarder::SetAsideRefused(ServerSession& session,
                                       std::vector<std::pair<SpooledRecord, std::string>>& refused,
                                       std::vector<std::int64_t>& stored) {
  for (auto& [spooled, reason] : refused) {
    try {
      if (Deliver(session, spooled)) stored.push_back(spooled.id);
      continue;
    } catch (const RecordRefused& again) {
      reason = again.what();
    }
    spool_.SetAside(spooled.id);
    const ScanRecord& record = spooled.record;
    Log("Central record set aside, the server refused it (" + OneLine(reason) + "): " + record.station + " #" +
        std::to_string(record.sequence) + " = " + record.value + "; it is sent again at the next start");
  }
  refused.clear();
}

// A record the server already held counts as delivered, so one sent again after a lost
// confirmation still leaves the spool. Refusals and connection failures pass through.
bool CentralForwarder::Deliver(ServerSession& session, const SpooledRecord& spooled) {
  const Sent sent = session.Insert(spooled.record);
  if (sent.delivery != Delivery::Conflict) return true;
  spool_.HoldConflict(spooled.id);
  Log("Central record in conflict, the server holds another row under its key: ours " + Described(spooled.record) +
      "; the server's " + Described(sent.held) + "; ours is kept in the spool and sent again at the next start");
  ShowSpool();
  return false;
}

// Suppose 1, 2 and 3 wait and 2 is refused: 1 is stored, 2 is put by, 3 is stored, and that
// success has 2 sent again. Were 3 refused too, the throw after the loop would keep 2 and 3 in the
// spool, while 1 is still removed.
void CentralForwarder::SendWaiting(ServerSession& session) {
  for (;;) {
    const std::vector<SpooledRecord> waiting = spool_.Oldest(kBatch);
    if (waiting.empty()) return;
    std::vector<std::int64_t> stored;
    std::vector<std::pair<SpooledRecord, std::string>> refused;
    try {
      for (const SpooledRecord& spooled : waiting) {
        try {
          if (Deliver(session, spooled)) stored.push_back(spooled.id);
        } catch (const RecordRefused& error) {
          refused.emplace_back(spooled, error.what());
          continue;
        }
        // A later record was taken: those before it were refused for themselves.
        if (!refused.empty()) SetAsideRefused(session, refused, stored);
      }
      // Nothing after them went in: the server may refuse every record now.
      if (!refused.empty()) throw RecordRefused(refused.back().second);
    } catch (...) {
      // What went in before the failure leaves the spool now, or the next round would send it
      // again.
      spool_.Remove(stored);
      ShowSpool();
      throw;
    }
    spool_.Remove(stored);
    ShowSpool();
  }
}

// Run calls this before it tries the server, so held records reach the spool even during an
// outage. They are dropped from memory only after Keep has returned, and its count is taken from
// the front.
void CentralForwarder::MoveHeldToSpool() {
  for (;;) {
    const std::vector<MadeRecord> held = held_.Front(kBatch);
    if (held.empty()) return;
    std::size_t kept = 0;
    try {
      kept = spool_.Keep(held);
    } catch (const std::exception& error) {
      ShowSpoolFault(status_, error.what());
      return;
    }
    if (kept == 0) return;  // the spool is at its capacity
    held_.DropFront(kept);
    if (ShowSpoolFault(status_, {})) Log("Central records: the spool is written again");
    Log("Central records: " + std::to_string(kept) + " held in memory are in the spool now");
    ShowSpool();
    if (kept < held.size()) return;
  }
}

// Each record is dropped only once the server has it, so a failure midway leaves the unsent ones
// held. Refusal and conflict return and do not throw, which lets Run go on to the spool.
void CentralForwarder::SendHeld(ServerSession& session) {
  for (;;) {
    const std::vector<MadeRecord> held = held_.Front(kBatch);
    if (held.empty()) return;
    for (const MadeRecord& record : held) {
      Sent sent;
      try {
        sent = session.Insert(record.first);
      } catch (const RecordRefused& error) {
        // Kept in memory; the spool's records go on meanwhile, so that a full
        // spool drains and takes it, and the refusal's own handling with it.
        Log("Central record refused by the server (" + OneLine(error.what()) + "): " + Described(record.first) +
            "; it is held until the spool can keep it");
        return;
      }
      if (sent.delivery == Delivery::Conflict) {
        // Kept in memory: it reaches the spool, and the conflict's own handling, once the spool takes records.
        Log("Central record in conflict, the server holds another row under its key: ours " +
            Described(record.first) + "; the server's " + Described(sent.held) +
            "; ours is held until the spool can keep it");
        return;
      }
      held_.DropFront(1);
    }
  }
}

void CentralForwarder::ReturnSetAside() {
  try {
    if (const std::uint64_t returned = spool_.ReturnSetAside()) {
      Log("Central records: " + std::to_string(returned) + " set aside before are sent again");
      ShowSpool();
    }
  } catch (const std::exception& error) {
    // They wait for the next start; the records behind them go on.
    Log("Central records: those set aside before stay aside (" + std::string(error.what()) + ")");
  }
}

void CentralForwarder::Run() {
  std::unique_ptr<ServerSession> session;
  std::chrono::milliseconds retry = options_.firstRetry;
  bool up = false;
  bool triedOnce = false;
  bool returnAside = false;
  for (;;) {
    bool idle = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto woken = [&] { return stop_ || pending_; };
      if (up) {
        // True when idleCheck ran out without a wake; with nothing to send, only a check would
        // show a lost connection.
        idle = !wake_.wait_for(lock, options_.idleCheck, woken);
      } else {
        wake_.wait(lock, woken);
      }
      if (stop_) return;
      // Cleared before the work begins, so a Wake during the sending brings another turn.
      pending_ = false;
      // The local copy survives failed turns, so the request waits until the server is reached.
      returnAside = returnAside || std::exchange(returnAside_, false);
    }
    MoveHeldToSpool();
    try {
      if (!session) {
        session = std::make_unique<ServerSession>(options_.connect, options_.table, interrupted_);
        if (!options_.station.empty()) {
          spool_.NumberAfter(options_.station, session->LastSequence(options_.station, spool_.Id()));
        }
      }
      SendHeld(*session);
      if (idle) session->Check();
      if (returnAside) ReturnSetAside();
      returnAside = false;
      SendWaiting(*session);
      // The server counts as up only after the whole backlog went in, not when the connection
      // opens.
      if (!up) {
        Log("Central records sent: they go to table " + options_.table);
        status_.Update([](StatusSnapshot& s) { s.centralUp = true; });
      }
      up = true;
      retry = options_.firstRetry;
    } catch (const Abort&) {
      return;  // stopped
    } catch (const std::exception& error) {
      session.reset();
      // An outage is logged once, at its first failure, and not at each retry.
      if (up || !triedOnce) {
        Log("Central records not sent (" + OneLine(data::ScrubSecrets(error.what(), options_.connect)) +
            "): " + std::to_string(spool_.Rows()) +
            " scan records wait in the spool");
        status_.Update([](StatusSnapshot& s) { s.centralUp = false; });
      }
      up = false;
      std::unique_lock<std::mutex> lock(mutex_);
      // Only a stop cuts this wait short; new records do not hasten the next try.
      if (wake_.wait_for(lock, retry, [&] { return stop_; })) return;
      // Without this the next turn would sleep until somebody calls Wake, since up is false.
      pending_ = true;
      // With the default limits the waits run 1, 2, 4, 8, 16 and then 30 seconds; a turn that
      // succeeds goes back to the first.
      retry = std::min(retry * 2, options_.lastRetry);
    }
    triedOnce = true;
  }
}

}  // namespace zqx
