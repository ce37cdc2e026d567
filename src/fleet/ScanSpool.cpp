/*
 * Numbers scans and stores their records in a SQLite database, with a second small database that
 * takes over the numbering when the first cannot be written. The constructor prepares both files
 * and counts the rows once; later changes adjust those counters in memory after the database has
 * taken them. Records enter through Add or Keep, are read by Oldest and leave through Remove,
 * while marked rows stay behind until ReturnSetAside. The public methods defined here, apart from
 * construction and destruction, lock one mutex, and the private helpers rely on their caller
 * holding it.
 */
#include "fleet/ScanSpool.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

#include "platform/Error.h"

namespace zqx {
namespace {

// A prepared statement, finalised at the end of its scope.
class Statement {
 public:
  // The path is kept by reference for error texts, so it must outlive the statement. When
  // preparing fails the destructor does not run, but SQLite has then left the handle null and
  // nothing leaks.
  Statement(sqlite3* db, const char* sql, const std::string& path) : db_(db), path_(path) {
    if (sqlite3_prepare_v2(db, sql, -1, &handle_, nullptr) != SQLITE_OK) Fail();
  }
  ~Statement() { sqlite3_finalize(handle_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int at, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not live until
    // Step. Parameters count from 1, whereas the columns read by Number and Text count from 0.
    if (sqlite3_bind_text(handle_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
    return *this;
  }
  Statement& Bind(int at, std::int64_t number) {
    if (sqlite3_bind_int64(handle_, at, number) != SQLITE_OK) Fail();
    return *this;
  }
  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(handle_);
    if (rc == SQLITE_ROW) return true;
    // An INSERT or UPDATE runs whole in one step and ends with SQLITE_DONE, which is why its
    // callers ignore the result. Anything else, such as a lock or a full disk, throws.
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  // Needed before a statement is bound again, as SQLite refuses new values while a run is
  // unfinished.
  void Reset() {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
  }
  std::int64_t Number(int column) const { return sqlite3_column_int64(handle_, column); }
  std::string Text(int column) const {
    // The text is fetched before its length, because fetching may convert the value and change its
    // byte count. Using the length keeps embedded zero bytes; NULL becomes an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column))) : std::string();
  }
  bool IsNull(int column) const { return sqlite3_column_type(handle_, column) == SQLITE_NULL; }

 private:
  // The message is that of the connection's latest failure, so this must run before any other call
  // on db_.
  [[noreturn]] void Fail() const { throw Error(MessageId::SpoolUnusable, {path_, sqlite3_errmsg(db_)}); }

  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* handle_ = nullptr;
};

// Rolls back an open transaction unless it was committed.
class Transaction {
 public:
  // Make it after BEGIN has succeeded and before the statements of the transaction: they are then
  // finalised first and the rollback comes last.
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    // The result is ignored: after some errors, a full disk among them, SQLite may have rolled
    // back by itself, and a destructor must not throw.
    if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // To be called only after COMMIT has succeeded, since a failed COMMIT still needs the rollback.
  void Committed() { committed_ = true; }

 private:
  sqlite3* db_;
  bool committed_ = false;
};

// Runs a statement without results on db; throws naming the file at path.
void ExecOn(sqlite3* db, const char* sql, const std::string& path) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before the next line frees SQLite's own buffer.
    const std::string reason = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw Error(MessageId::SpoolUnusable, {path, reason});
  }
}

// Marks of a kept record: waiting, refused by the server, or in conflict
// with the row the server holds under its key.
constexpr std::int64_t kWaiting = 0;
// These values are stored in the aside column and also stand as plain numbers in the SQL of the
// constructor, Oldest and ReturnSetAside; changing one means changing those and existing files
// too.
constexpr std::int64_t kRefused = 1;
constexpr std::int64_t kConflict = 2;

// A new spool's id: 128 random bits, mixed with the clock and the path so
// that a random source that repeats itself still gives two files two ids.
std::string NewSpoolId(const std::string& path) {
  std::random_device random;
  std::uint64_t mix = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                      std::hash<std::string>{}(path);
  std::string id;
  for (int half = 0; half < 2; ++half) {
    // Two 32-bit draws fill one 64-bit half, and mix brings in the clock and the path.
    std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) ^ random() ^ mix;
    // splitmix64's finaliser spreads every input bit over the whole word.
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9ULL;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111ebULL;
    bits ^= bits >> 31;
    // Carries the first half into the second, so the halves differ in their input even when the
    // random source repeats itself.
    mix = bits + 0x9e3779b97f4a7c15ULL;
    char hex[17];
    // Padding with zeros gives 16 digits for each half, so the id has 32 whatever the bits are.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
    id += hex;
  }
  return id;
}

}  // namespace

// A constructor that throws gets no destructor call, so each failure path here closes the handles
// itself. A path "spool.db" gets the numbers file "spool.db-numbers".
ScanSpool::ScanSpool(const std::string& path, std::uint64_t capacity)
    : path_(path), givenPath_(path + "-numbers"), capacity_(capacity) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails; it holds the reason and still
    // has to be closed. It is null only when there was no memory for it.
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw Error(MessageId::SpoolCannotOpen, {path, reason});
  }
  try {
    // Waits up to five seconds for a lock held by another connection instead of failing at once.
    sqlite3_busy_timeout(db_, 5000);
    // A commit is on disk when it returns.
    Exec("PRAGMA journal_mode=WAL");
    // With a lower level the log is not synced at each commit, and a power cut could take back
    // numbers already given.
    Exec("PRAGMA synchronous=FULL");
    // A log that grew while the server was away is cut back once folded in.
    Exec("PRAGMA journal_size_limit=1048576");
    // Holds the last number given, not the next one.
    Exec("CREATE TABLE IF NOT EXISTS sequences (station TEXT PRIMARY KEY, last INTEGER NOT NULL)");
    // AUTOINCREMENT keeps an id from being used again after its row is deleted, so an id still
    // held by a caller cannot come to mean a newer record.
    Exec("CREATE TABLE IF NOT EXISTS spool (id INTEGER PRIMARY KEY AUTOINCREMENT, made INTEGER NOT NULL, "
         "station TEXT NOT NULL, sequence INTEGER NOT NULL, time TEXT NOT NULL, value TEXT NOT NULL, "
         "result TEXT NOT NULL, answer TEXT NOT NULL, answer_ms INTEGER NOT NULL, "
         "aside INTEGER NOT NULL DEFAULT 0)");
    Exec("CREATE TABLE IF NOT EXISTS identity (spool TEXT NOT NULL)");
    // Inserts only into an empty table: the first opening fixes the id, and later openings discard
    // the fresh one and read back the stored one.
    Statement stamp(db_, "INSERT INTO identity (spool) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM identity)", path_);
    stamp.Bind(1, NewSpoolId(path)).Step();
    Statement identity(db_, "SELECT spool FROM identity LIMIT 1", path_);
    if (identity.Step()) id_ = identity.Text(0);
    // SUM over no rows is NULL, hence COALESCE. Five rows marked 0, 1, 0, 2, 1 give 5, 2 and 1:
    // the first count includes the marked rows.
    Statement count(db_, "SELECT COUNT(*), COALESCE(SUM(aside = 1), 0), COALESCE(SUM(aside = 2), 0) FROM spool",
                    path_);
    if (count.Step()) {
      rows_ = static_cast<std::uint64_t>(count.Number(0));
      setAside_ = static_cast<std::uint64_t>(count.Number(1));
      conflicts_ = static_cast<std::uint64_t>(count.Number(2));
    }
    if (sqlite3_open_v2(givenPath_.c_str(), &given_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
      throw Error(MessageId::SpoolNumbersCannotOpen,
                  {givenPath_, given_ ? sqlite3_errmsg(given_) : "out of memory"});
    }
    sqlite3_busy_timeout(given_, 5000);
    // Its rows are overwritten in place: no journal, which would need room.
    ExecOn(given_, "PRAGMA journal_mode=OFF", givenPath_);
    ExecOn(given_, "PRAGMA synchronous=FULL", givenPath_);
    ExecOn(given_, "CREATE TABLE IF NOT EXISTS given (station TEXT PRIMARY KEY, last INTEGER NOT NULL)",
           givenPath_);
  } catch (...) {
    // given_ is still null when the failure came before its opening, and closing null does
    // nothing. The statements above ended with the try block, so none keeps db_ open.
    sqlite3_close(given_);
    sqlite3_close(db_);
    throw;
  }
}

ScanSpool::~ScanSpool() {
  sqlite3_close(given_);
  sqlite3_close(db_);
}

void ScanSpool::Exec(const char* sql) { ExecOn(db_, sql, path_); }

// Returns a reference into the map, through which callers move the number on; inserting other
// stations does not invalidate it.
std::int64_t& ScanSpool::NextOf(const std::string& station) {
  const auto known = next_.find(station);
  if (known != next_.end()) return known->second;
  std::int64_t last = 0;
  {
    Statement read(db_, "SELECT last FROM sequences WHERE station = ?", path_);
    read.Bind(1, station);
    if (read.Step()) last = read.Number(0);
  }
  Statement read(given_, "SELECT last FROM given WHERE station = ?", givenPath_);
  read.Bind(1, station);
  if (read.Step()) {
    // The higher number wins, because either file may be behind. With 41 in the spool and 43 in
    // the numbers file the next is 44; a station in neither starts at 1.
    last = std::max(last, read.Number(0));
  } else {
    // The row a full disk will overwrite; made now, while there is room.
    Statement make(given_, "INSERT INTO given (station, last) VALUES (?, 0)", givenPath_);
    try {
      make.Bind(1, station).Step();
    } catch (const Error&) {
      // No room even now: a scan that the spool cannot write gets no number.
    }
  }
  // Stored only after both files were read, so a read that throws is tried again at the next call.
  return next_[station] = last + 1;
}

bool ScanSpool::NoteGiven(const std::string& station, std::int64_t number) {
  try {
    // An UPDATE, because it relies on the row that NextOf made while there was room.
    Statement note(given_, "UPDATE given SET last = ? WHERE station = ?", givenPath_);
    note.Bind(1, number).Bind(2, station).Step();
  } catch (const Error&) {
    return false;
  }
  // Zero changed rows means the station has no row here: the number was not written down and must
  // not be given.
  return sqlite3_changes(given_) == 1;
}

// Leaves aside at its default, so a new row is waiting. Neither rows_ nor the transaction is
// touched; both are the caller's business.
void ScanSpool::Insert(const ScanRecord& record, std::int64_t madeMs) {
  Statement insert(db_,
                   "INSERT INTO spool (made, station, sequence, time, value, result, answer, answer_ms) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   path_);
  insert.Bind(1, madeMs).Bind(2, record.station).Bind(3, record.sequence).Bind(4, record.time);
  insert.Bind(5, record.value).Bind(6, record.result).Bind(7, record.answer).Bind(8, record.answerMs).Step();
}

ScanSpool::Added ScanSpool::Add(ScanRecord& record, bool keep, std::int64_t madeMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  record.spool = id_;
  std::int64_t& next = NextOf(record.station);
  // A copy, since the failure path needs the same number and next moves on only once it is written
  // down.
  const std::int64_t number = next;
  Added added;
  // A full spool still numbers the scan: the transaction then writes the sequence alone.
  added.kept = keep && rows_ < capacity_;
  try {
    // Takes the write lock at once, so a lock held elsewhere shows here and not halfway through.
    Exec("BEGIN IMMEDIATE");
    Transaction transaction(db_);
    Statement last(db_, "INSERT OR REPLACE INTO sequences (station, last) VALUES (?, ?)", path_);
    last.Bind(1, record.station).Bind(2, number).Step();
    record.sequence = number;
    if (added.kept) Insert(record, madeMs);
    Exec("COMMIT");
    transaction.Committed();
  } catch (const Error& error) {
    // The transaction is already rolled back here. The number is cleared first, so that a throw
    // below leaves the record visibly unnumbered.
    record.sequence = 0;
    if (!NoteGiven(record.station, number)) {
      // next has not moved, so the following scan is offered the same number and no gap arises.
      throw Error(MessageId::SpoolNumbersUnwritable, {error.Both(), givenPath_});
    }
    // If 7 went to the numbers file while the spool still says 6, a restart takes the higher and
    // goes on with 8.
    ++next;
    record.sequence = number;
    added.kept = false;
    added.fault = error.what();
    return added;
  }
  ++next;
  // Counted after the commit, so that a rolled-back row never counts.
  if (added.kept) ++rows_;
  return added;
}

std::size_t ScanSpool::Keep(const std::vector<MadeRecord>& records) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A file opened with a smaller capacity may hold more rows than allowed; the test keeps the
  // unsigned subtraction from wrapping. With capacity 100 and 98 rows, five records leave two
  // kept.
  const std::size_t room = rows_ < capacity_ ? static_cast<std::size_t>(capacity_ - rows_) : 0;
  const std::size_t count = std::min(room, records.size());
  if (count == 0) return 0;
  Exec("BEGIN IMMEDIATE");
  Transaction transaction(db_);
  // The sequences table stays untouched, as these records have their numbers. If one insert
  // throws, the whole batch is rolled back and rows_ is unchanged.
  for (std::size_t i = 0; i < count; ++i) Insert(records[i].first, records[i].second);
  Exec("COMMIT");
  transaction.Committed();
  rows_ += count;
  return count;
}

// Only reads: the same records come back at each call until they are removed or marked.
std::vector<SpooledRecord> ScanSpool::Oldest(std::size_t most) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement select(db_,
                   "SELECT id, made, station, sequence, time, value, result, answer, answer_ms FROM spool "
                   "WHERE aside = 0 ORDER BY id LIMIT ?",
                   path_);
  select.Bind(1, static_cast<std::int64_t>(most));
  std::vector<SpooledRecord> records;
  while (select.Step()) {
    SpooledRecord spooled;
    spooled.id = select.Number(0);
    spooled.madeMs = select.Number(1);
    // The values follow the field order of ScanRecord; swapping two text fields there would still
    // compile and mix them up here. The spool id is not in the row and is added from id_.
    spooled.record = {select.Text(2), select.Number(3), select.Text(4), select.Text(5),
                      select.Text(6), select.Text(7), select.Number(8), id_};
    records.push_back(std::move(spooled));
  }
  return records;
}

void ScanSpool::Remove(const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Exec("BEGIN IMMEDIATE");
  Transaction transaction(db_);
  // RETURNING tells the mark of the deleted row, which decides the counters to lower. An unknown
  // or repeated id returns no row and counts nothing.
  Statement remove(db_, "DELETE FROM spool WHERE id = ? RETURNING aside", path_);
  std::uint64_t removed = 0;
  std::uint64_t removedAside = 0;
  std::uint64_t removedConflicts = 0;
  for (std::int64_t id : ids) {
    remove.Reset();
    remove.Bind(1, id);
    if (remove.Step()) {
      ++removed;
      if (remove.Number(0) == kRefused) ++removedAside;
      if (remove.Number(0) == kConflict) ++removedConflicts;
      // Runs the DELETE to its end; SQLite refuses a COMMIT while a writing statement is
      // unfinished.
      remove.Step();
    }
  }
  Exec("COMMIT");
  transaction.Committed();
  // The minimum stops the unsigned counters at zero instead of letting them wrap.
  rows_ -= std::min(rows_, removed);
  setAside_ -= std::min(setAside_, removedAside);
  conflicts_ -= std::min(conflicts_, removedConflicts);
  // The rows are gone for good; a checkpoint that fails now is tried again
  // the next time the spool empties.
  if (rows_ == 0) sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

void ScanSpool::SetAside(std::int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a waiting row matches, so a repeated call, or one for a record in conflict, changes
  // nothing and adds 0 to the counter. The row still takes up capacity.
  Statement mark(db_, "UPDATE spool SET aside = ? WHERE id = ? AND aside = ?", path_);
  mark.Bind(1, kRefused).Bind(2, id).Bind(3, kWaiting).Step();
  setAside_ += static_cast<std::uint64_t>(sqlite3_changes(db_));
}

// Works as SetAside does but with the other mark; as both demand a waiting row, a record is
// counted under one mark at most.
void ScanSpool::HoldConflict(std::int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement mark(db_, "UPDATE spool SET aside = ? WHERE id = ? AND aside = ?", path_);
  mark.Bind(1, kConflict).Bind(2, id).Bind(3, kWaiting).Step();
  conflicts_ += static_cast<std::uint64_t>(sqlite3_changes(db_));
}

std::uint64_t ScanSpool::ReturnSetAside() {
  std::lock_guard<std::mutex> lock(mutex_);
  Exec("UPDATE spool SET aside = 0 WHERE aside <> 0");
  // Read straight after the UPDATE, before another statement replaces the count. Ids are
  // unchanged, so Oldest finds the rows in their former order.
  const auto returned = static_cast<std::uint64_t>(sqlite3_changes(db_));
  setAside_ = 0;
  conflicts_ = 0;
  return returned;
}

void ScanSpool::NumberAfter(const std::string& station, std::int64_t last) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A bare last is the stored value and excluded.last the one offered, so the stored number never
  // goes down.
  Statement lift(db_,
                 "INSERT INTO sequences (station, last) VALUES (?, ?) "
                 "ON CONFLICT (station) DO UPDATE SET last = MAX(last, excluded.last)",
                 path_);
  try {
    lift.Bind(1, station).Bind(2, last).Step();
  } catch (const Error&) {
    // The file cannot be written (a full disk): the numbers still move on in
    // memory; a number given is written down when it is given.
  }
  // A number already handed out stays handed out; only a higher one moves on.
  std::int64_t& next = NextOf(station);
  // With next at 5, a last of 9 makes it 10, while a last of 3 leaves it at 5.
  if (next <= last) next = last + 1;
}

// Answers from the counter, without a query.
std::uint64_t ScanSpool::Rows() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rows_;
}

std::uint64_t ScanSpool::SetAsideRows() {
  std::lock_guard<std::mutex> lock(mutex_);
  return setAside_;
}

std::uint64_t ScanSpool::ConflictRows() {
  std::lock_guard<std::mutex> lock(mutex_);
  return conflicts_;
}

// Unlike Oldest this includes the marked rows; "oldest" means the lowest id, the order of
// insertion.
std::optional<std::int64_t> ScanSpool::OldestMadeMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement select(db_, "SELECT made FROM spool ORDER BY id LIMIT 1", path_);
  if (!select.Step()) return std::nullopt;
  return select.Number(0);
}

}  // namespace zqx
