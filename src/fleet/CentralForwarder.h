#pragma once
// The worker that carries spooled records to the central table, oldest
// first, on a thread of its own. A record leaves the spool only once the
// server has stored it (or already held it). While the server cannot be
// reached the records wait and the worker tries again, waiting a little
// longer each time (up to lastRetry); it reconnects by itself. Every call
// on the server has a time limit, and Stop ends the worker at once, even
// while a call waits on a silent server.
//
// A record the server refuses for itself (a value too long for its column, a
// constraint, a trigger) must not hold up the records behind it: once a
// later record has gone in and the refused one is refused again, it is set
// aside in the spool, named in the run log, and tried again at the next
// start or SendSetAsideAgain. While the server refuses every record, they
// all wait in order.
//
// A record whose key the server holds with other contents is a conflict: it
// is kept in the spool, out of line, named in the run log with both rows,
// counted, and tried again with those set aside; it is never dropped.
//
// While no record comes the worker checks the server once every idleCheck,
// so that BridgeStatus says when it went away.
//
// Records held in memory (the spool could not take them) go into the spool
// as soon as it can take them, and to the server directly while it cannot.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fleet/BridgeStatus.h"
#include "fleet/HeldRecords.h"
#include "fleet/ScanSpool.h"

namespace zqx {

class CentralForwarder {
 public:
  struct Options {
    std::string connect;  // the server's connection string, UTF-8
    std::string table;    // the central table's name, UTF-8
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds lastRetry{30000};
    std::chrono::milliseconds idleCheck{60000};
    // The station whose next numbers are put after the server's last row of
    // this spool when the server is reached (a spool restored from a backup).
    std::string station;
    // Run-log lines (UTF-8), called on the worker's thread: the server
    // reached, the server away and why.
    std::function<void(const std::string&)> log;
  };

  // Starts the worker; spool, held and status must outlive it.
  CentralForwarder(ScanSpool& spool, HeldRecords& held, BridgeStatus& status, Options options);
  ~CentralForwarder();
  CentralForwarder(const CentralForwarder&) = delete;
  CentralForwarder& operator=(const CentralForwarder&) = delete;

  // New records are waiting.
  void Wake();
  // Puts the records set aside and the conflicts back in line and sends them.
  void SendSetAsideAgain();
  // Ends the worker; what it has not sent stays in the spool.
  void Stop();

 private:
  void Run();
  // Moves held records into the spool while it takes them.
  void MoveHeldToSpool();
  // Sends the held records the spool could not take; one the server refuses
  // or holds another row for stops the sending (it stays held). Throws when
  // the server fails.
  void SendHeld(class ServerSession& session);
  // Sends what the spool holds; throws when the server fails or refuses
  // the last records it was sent.
  void SendWaiting(class ServerSession& session);
  // Sends each refused record once more, now that a later one went in;
  // those refused again are set aside. Adds the ones stored to `stored`.
  void SetAsideRefused(ServerSession& session, std::vector<std::pair<SpooledRecord, std::string>>& refused,
                       std::vector<std::int64_t>& stored);
  // Sends one record: true when the server holds it now. A conflict is
  // held in the spool and logged.
  bool Deliver(ServerSession& session, const SpooledRecord& spooled);
  void ReturnSetAside();
  void Log(const std::string& line);
  void ShowSpool();

  ScanSpool& spool_;
  HeldRecords& held_;
  BridgeStatus& status_;
  Options options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = true;  // the spool may hold records from before the start
  bool returnAside_ = true;  // put the records set aside back in line once the server is reached
  bool stop_ = false;
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

}  // namespace zqx
