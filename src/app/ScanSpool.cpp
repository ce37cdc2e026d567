/*
 * Numbers scan records per station and keeps them in an SQLite database until they are removed.
 * Add numbers and stores a record, Oldest reads a batch without taking it out, and Remove deletes
 * it; SetAside hides a row from Oldest until ReturnSetAside. Numbers are claimed ahead in a stored
 * reserve, so that numbering can go on while the database cannot be written. The public methods
 * lock mutex_, and the private helpers rely on that lock. rows_ and setAside_ mirror the table and
 * change only after the database change has succeeded.
 */
#include "app/ScanSpool.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "platform/Error.h"

namespace zqx {
namespace {

// A prepared statement, finalised at the end of its scope.
class Statement {
 public:
  // The path is kept by reference, so it must outlive the statement. When preparing fails, SQLite
  // leaves the handle null, so nothing is lost although the destructor does not run.
  Statement(sqlite3* db, const char* sql, const std::string& path) : db_(db), path_(path) {
    if (sqlite3_prepare_v2(db, sql, -1, &handle_, nullptr) != SQLITE_OK) Fail();
  }
  ~Statement() { sqlite3_finalize(handle_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int at, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before Step.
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
    // Anything but a row or a normal end throws, so a write that fails cannot pass for one that
    // returned no row.
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  void Reset() {
    sqlite3_reset(handle_);
    // sqlite3_reset leaves the old bindings in place, hence the second call.
    sqlite3_clear_bindings(handle_);
  }
  std::int64_t Number(int column) const { return sqlite3_column_int64(handle_, column); }
  std::string Text(int column) const {
    // The text is asked for before its length, because fetching it may convert the value and
    // change the byte count. A NULL column gives an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column))) : std::string();
  }
  bool IsNull(int column) const { return sqlite3_column_type(handle_, column) == SQLITE_NULL; }

 private:
  [[noreturn]] void Fail() const { throw Error("The spool " + path_ + " cannot be used: " + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* handle_ = nullptr;
};

// Rolls back an open transaction unless it was committed.
class Transaction {
 public:
  // Does not begin anything: create it right after BEGIN has succeeded and before the statements,
  // so that they are finalised before the rollback.
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    // The result is ignored, since SQLite may already have rolled back by itself after an error
    // such as a full disk.
    if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Committed() { committed_ = true; }

 private:
  sqlite3* db_;
  bool committed_ = false;
};

}  // namespace

ScanSpool::ScanSpool(const std::string& path, std::uint64_t capacity, std::int64_t reserve)
    : path_(path), capacity_(capacity), reserve_(reserve) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails. The reason is read from it before it
    // is closed.
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw Error("The spool " + path + " cannot be opened: " + reason);
  }
  try {
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    // A commit is on disk when it returns.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    // A log that grew while the server was away is cut back once folded in.
    Exec("PRAGMA journal_size_limit=1048576");
    Exec("CREATE TABLE IF NOT EXISTS sequences (station TEXT PRIMARY KEY, last INTEGER NOT NULL)");
    // The last number of each station's reserve; none when it was given back.
    Exec("CREATE TABLE IF NOT EXISTS reserves (station TEXT PRIMARY KEY, upto INTEGER NOT NULL)");
    // AUTOINCREMENT never gives an id out twice, so the order of ids stays the order of insertion
    // even after the table was emptied.
    Exec("CREATE TABLE IF NOT EXISTS spool (id INTEGER PRIMARY KEY AUTOINCREMENT, made INTEGER NOT NULL, "
         "station TEXT NOT NULL, sequence INTEGER NOT NULL, time TEXT NOT NULL, value TEXT NOT NULL, "
         "result TEXT NOT NULL, answer TEXT NOT NULL, answer_ms INTEGER NOT NULL, "
         "aside INTEGER NOT NULL DEFAULT 0)");
    // Rows left by earlier runs count towards the capacity. SUM over an empty table is NULL, hence
    // the COALESCE.
    Statement count(db_, "SELECT COUNT(*), COALESCE(SUM(aside), 0) FROM spool", path_);
    if (count.Step()) {
      rows_ = static_cast<std::uint64_t>(count.Number(0));
      setAside_ = static_cast<std::uint64_t>(count.Number(1));
    }
  } catch (...) {
    // The destructor does not run when the constructor throws, so the handle is closed here.
    sqlite3_close(db_);
    throw;
  }
}

ScanSpool::~ScanSpool() {
  GiveBackReserves();
  sqlite3_close(db_);
}

// Stores the last number really used and drops the claim, so the next run goes on without a gap:
// with next at 58, last becomes 57. Each station has its own transaction, and one that fails does
// not hold up the others.
void ScanSpool::GiveBackReserves() {
  for (const auto& [station, numbers] : numbers_) {
    try {
      Exec("BEGIN IMMEDIATE");
      Transaction transaction(db_);
      Statement last(db_, "INSERT OR REPLACE INTO sequences (station, last) VALUES (?, ?)", path_);
      last.Bind(1, station).Bind(2, numbers.next - 1).Step();
      Statement drop(db_, "DELETE FROM reserves WHERE station = ?", path_);
      drop.Bind(1, station).Step();
      Exec("COMMIT");
      transaction.Committed();
    } catch (const Error&) {
      // The reserve stays claimed: the next run passes over it.
    }
  }
}

void ScanSpool::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string reason = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw Error("The spool " + path_ + " cannot be used: " + reason);
  }
}

// Finds a station's numbers, reading them from the database the first time. If a reserve is still
// stored, numbers from it may have been used without being written, so the whole of it is skipped:
// last 57 and upto 157 give next 158, with 58 to 157 passed over. Without a reserve, next is 58.
// Either way reservedTo lies below next, which makes the first Add claim a new reserve.
ScanSpool::Numbers& ScanSpool::NumbersOf(const std::string& station) {
  const auto known = numbers_.find(station);
  if (known != numbers_.end()) return known->second;
  std::int64_t last = 0;
  {
    Statement read(db_, "SELECT last FROM sequences WHERE station = ?", path_);
    read.Bind(1, station);
    if (read.Step()) last = read.Number(0);
  }
  std::int64_t upto = last;
  {
    Statement read(db_, "SELECT upto FROM reserves WHERE station = ?", path_);
    read.Bind(1, station);
    if (read.Step()) upto = std::max(last, read.Number(0));
  }
  Numbers& numbers = numbers_[station] = Numbers{upto + 1, upto, std::nullopt};
  if (upto > last) numbers.passedOver = std::make_pair(last + 1, upto);
  return numbers;
}

// Runs inside the caller's transaction. The record must have its number already; the aside column
// takes its default of 0.
void ScanSpool::Insert(const ScanRecord& record, std::int64_t madeMs) {
  Statement insert(db_,
                   "INSERT INTO spool (made, station, sequence, time, value, result, answer, answer_ms) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   path_);
  insert.Bind(1, madeMs).Bind(2, record.station).Bind(3, record.sequence).Bind(4, record.time);
  insert.Bind(5, record.value).Bind(6, record.result).Bind(7, record.answer).Bind(8, record.answerMs).Step();
}

// Gives the record its number and, if wanted and there is room, stores it in the same transaction.
// A full spool still numbers the record but does not keep it.
ScanSpool::Added ScanSpool::Add(ScanRecord& record, bool keep, std::int64_t madeMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  Added added;
  Numbers& numbers = NumbersOf(record.station);
  const std::int64_t number = numbers.next;
  // Claimed again while half of it is left, so that a full disk finds one.
  const bool claim = numbers.reservedTo - number < reserve_ / 2;
  const std::int64_t reservedTo = claim ? number + reserve_ : numbers.reservedTo;
  const bool kept = keep && rows_ < capacity_;
  try {
    Exec("BEGIN IMMEDIATE");
    Transaction transaction(db_);
    Statement last(db_, "INSERT OR REPLACE INTO sequences (station, last) VALUES (?, ?)", path_);
    last.Bind(1, record.station).Bind(2, number).Step();
    if (claim) {
      Statement reserve(db_, "INSERT OR REPLACE INTO reserves (station, upto) VALUES (?, ?)", path_);
      reserve.Bind(1, record.station).Bind(2, reservedTo).Step();
    }
    // Set before Insert, which stores it with the row.
    record.sequence = number;
    if (kept) Insert(record, madeMs);
    Exec("COMMIT");
    transaction.Committed();
  } catch (const Error& error) {
    record.sequence = 0;
    // Beyond the stored reserve a number could be given out again by the next run, so none is
    // given and next stays where it was. Within the reserve the number is used although nothing
    // was written, and the fault is handed back with it.
    if (number > numbers.reservedTo) {
      throw Error(std::string(error.what()) + "; no number is left in reserve for station " + record.station);
    }
    numbers.next = number + 1;
    record.sequence = number;
    added.fault = error.what();
    added.passedOver = std::exchange(numbers.passedOver, std::nullopt);
    return added;
  }
  numbers.next = number + 1;
  numbers.reservedTo = reservedTo;
  // Taken out as it is reported, so the skipped range is told once.
  added.passedOver = std::exchange(numbers.passedOver, std::nullopt);
  if (kept) ++rows_;
  added.kept = kept;
  return added;
}

std::size_t ScanSpool::Keep(const std::vector<MadeRecord>& records) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stores only as many records as fit, from the front: with room for 2, a list of 5 gives 2. They
  // go in together or not at all, and the caller learns the count from the result.
  const std::size_t room = rows_ < capacity_ ? static_cast<std::size_t>(capacity_ - rows_) : 0;
  const std::size_t count = std::min(room, records.size());
  if (count == 0) return 0;
  Exec("BEGIN IMMEDIATE");
  Transaction transaction(db_);
  for (std::size_t i = 0; i < count; ++i) Insert(records[i].first, records[i].second);
  Exec("COMMIT");
  transaction.Committed();
  rows_ += count;
  return count;
}

// The same rows come back on the next call until they are removed or set aside.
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
    spooled.record = {select.Text(2), select.Number(3), select.Text(4), select.Text(5),
                      select.Text(6), select.Text(7), select.Number(8)};
    records.push_back(std::move(spooled));
  }
  return records;
}

void ScanSpool::Remove(const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Exec("BEGIN IMMEDIATE");
  Transaction transaction(db_);
  // RETURNING tells whether the row was there and whether it was set aside, so an unknown or
  // repeated id does not upset the counters.
  Statement remove(db_, "DELETE FROM spool WHERE id = ? RETURNING aside", path_);
  std::uint64_t removed = 0;
  std::uint64_t removedAside = 0;
  for (std::int64_t id : ids) {
    remove.Reset();
    remove.Bind(1, id);
    if (remove.Step()) {
      ++removed;
      if (remove.Number(0) != 0) ++removedAside;
      // Runs the statement to its end; a write still in progress would make COMMIT fail.
      remove.Step();
    }
  }
  Exec("COMMIT");
  transaction.Committed();
  // The smaller value is taken so that the unsigned counters cannot wrap below zero.
  rows_ -= std::min(rows_, removed);
  setAside_ -= std::min(setAside_, removedAside);
  // The rows are gone for good; a checkpoint that fails now is tried again
  // the next time the spool empties.
  if (rows_ == 0) sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

void ScanSpool::SetAside(std::int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The second condition makes a repeated call change no row, so it is not counted twice. The row
  // still takes up capacity.
  Statement mark(db_, "UPDATE spool SET aside = 1 WHERE id = ? AND aside = 0", path_);
  mark.Bind(1, id).Step();
  setAside_ += static_cast<std::uint64_t>(sqlite3_changes(db_));
}

// The rows keep their ids, so Oldest gives them again in their old place, ahead of newer ones.
std::uint64_t ScanSpool::ReturnSetAside() {
  std::lock_guard<std::mutex> lock(mutex_);
  Exec("UPDATE spool SET aside = 0 WHERE aside <> 0");
  const auto returned = static_cast<std::uint64_t>(sqlite3_changes(db_));
  setAside_ = 0;
  return returned;
}

std::uint64_t ScanSpool::Rows() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rows_;
}

std::uint64_t ScanSpool::SetAsideRows() {
  std::lock_guard<std::mutex> lock(mutex_);
  return setAside_;
}

// Rows set aside count here too, unlike in Oldest; an empty spool gives no value.
std::optional<std::int64_t> ScanSpool::OldestMadeMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement select(db_, "SELECT made FROM spool ORDER BY id LIMIT 1", path_);
  if (!select.Step()) return std::nullopt;
  return select.Number(0);
}

}  // namespace zqx
