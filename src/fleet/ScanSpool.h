#pragma once
// The spool of central records: a SQLite file in the program folder that
// numbers each station's scans and keeps each record until the central
// server has confirmed it. Every change is committed durably (write-ahead
// log, full sync) before the call returns, so a record or a sequence number
// survives a kill or a power cut; a number is never handed out twice.
// The file gets a random id when it is made, carried by each of its
// records: a spool made anew numbers from 1 again, and its records are told
// apart from an earlier spool's by that id.
//
// While the file cannot be written (a full disk), a scan still gets its own
// number: before it is given, the number is written down in a small file
// beside the spool (`<spool>-numbers`) by overwriting a row already there in
// place, which needs no free room. The next start goes on after the higher
// of the two.
//
// Safe to use from the main thread (numbering) and the forwarder at once.

#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fleet/ScanRecord.h"

struct sqlite3;

namespace zqx {

struct SpooledRecord {
  std::int64_t id = 0;        // the spool's own order
  std::int64_t madeMs = 0;    // when it was spooled, milliseconds since the epoch (UTC)
  ScanRecord record;
};

// A record numbered before, with when it was made (milliseconds since the
// epoch, UTC).
using MadeRecord = std::pair<ScanRecord, std::int64_t>;

class ScanSpool {
 public:
  static constexpr std::uint64_t kDefaultCapacity = 100000;

  // What Add did with a record.
  struct Added {
    bool kept = false;  // the record is in the spool
    std::string fault;  // why the file could not be written; empty when it was
  };

  // Opens the spool file at path (UTF-8) and its numbers file, making them
  // when missing. Throws zqx::Error naming the file when it cannot be opened
  // or set up, and in a build without central records.
  ScanSpool(const std::string& path, std::uint64_t capacity = kDefaultCapacity);
  ~ScanSpool();
  ScanSpool(const ScanSpool&) = delete;
  ScanSpool& operator=(const ScanSpool&) = delete;

  // Gives record the next sequence number of its station and, when `keep`
  // and the spool holds fewer than its capacity, keeps it; both in one
  // durable commit. When the file cannot be written, the number is written
  // down in the numbers file instead, nothing is kept and `fault` says why.
  // Throws zqx::Error only when neither file can be written (nothing is
  // numbered then).
  Added Add(ScanRecord& record, bool keep, std::int64_t madeMs);

  // Keeps records numbered before (those the file could not take then), from
  // the front, as many as its capacity allows, in one durable commit.
  // Returns how many. Throws zqx::Error when the file cannot be written.
  std::size_t Keep(const std::vector<MadeRecord>& records);

  // The oldest kept records that are not set aside, at most `most`, oldest
  // first.
  std::vector<SpooledRecord> Oldest(std::size_t most);
  // Forgets kept records (confirmed by the server); once none is left the
  // write-ahead log is folded into the file and cut back to nothing.
  void Remove(const std::vector<std::int64_t>& ids);
  // Keeps a record the server refused out of Oldest, so that the records
  // behind it go on; it stays in the spool.
  void SetAside(std::int64_t id);
  // Keeps a record whose key the server holds with other contents out of
  // Oldest; it stays in the spool.
  void HoldConflict(std::int64_t id);
  // Puts the records set aside and the conflicts back in line, in their
  // places; returns how many there were.
  std::uint64_t ReturnSetAside();
  // Numbers the station's next scans after `last` at least (the server
  // holds rows up to it, say from a spool restored from a backup).
  void NumberAfter(const std::string& station, std::int64_t last);

  // Every kept record, those set aside included.
  std::uint64_t Rows();
  std::uint64_t SetAsideRows();
  std::uint64_t ConflictRows();
  // The spool file's id (32 hexadecimal digits).
  const std::string& Id() const { return id_; }
  std::uint64_t Capacity() const { return capacity_; }
  // When the oldest kept record was spooled; none when the spool is empty.
  std::optional<std::int64_t> OldestMadeMs();

 private:
  void Exec(const char* sql);
  // The station's next number, read from both files at its first scan.
  std::int64_t& NextOf(const std::string& station);
  // Writes down in the numbers file that `number` was given; false when it cannot.
  bool NoteGiven(const std::string& station, std::int64_t number);
  void Insert(const ScanRecord& record, std::int64_t madeMs);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3* given_ = nullptr;  // the numbers file
  std::string path_;
  std::string givenPath_;
  std::uint64_t capacity_;
  std::map<std::string, std::int64_t> next_;  // each station's next number
  std::uint64_t rows_ = 0;
  std::uint64_t setAside_ = 0;
  std::uint64_t conflicts_ = 0;
  std::string id_;
};

}  // namespace zqx
