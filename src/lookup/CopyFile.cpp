/*
 * Keeps looked-up rows in an SQLite file and answers lookups from it. CopyWriter fills a temporary
 * file row by row; Finish indexes it, records its origin and puts it in place, while a writer
 * destroyed earlier deletes it. CopyReader needs Info before Find, because Find depends on the
 * description cached there. Keys are trimmed by the same rule when stored and when asked for, and
 * are compared as raw bytes, since texts are bound as blobs.
 */
#include "lookup/CopyFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "lookup/data/ConnectionString.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/DurableFile.h"
#include "platform/Error.h"
#include "platform/NarrowPath.h"

namespace zqx {
namespace {

// Tied to the columns v1 to v3: a higher limit also needs changes to the table, the INSERT and the
// SELECT in CopyReader::Open.
constexpr int kMaxColumns = 3;
// Names of a copy's columns are kept joined by this byte.
constexpr char kNameSeparator = '\x1f';
// Rows written to the copy between two commits: the pages of one batch are
// what a making holds in memory.
constexpr std::size_t kBatchRows = 10000;

// The connection string with its passwords replaced by "***": the copy
// tells which source it came from without holding a secret, or anything a
// password could be guessed against.
std::string SourceWithoutSecrets(const std::string& source) {
  const std::string utf8 = codepage::NarrowToUtf8(source);
  return data::ScrubSecrets(utf8, utf8);
}

// A compare value as the source compares it, where that is known: a
// fixed-width column's value without the trailing blanks that pad it.
std::string KeyAsCompared(const std::string& value, bool trailingBlanksIgnored) {
  if (!trailingBlanksIgnored) return value;
  // "AB  " gives "AB". For a value of blanks only, npos + 1 wraps to 0 and the result is empty.
  // Tabs are kept.
  return value.substr(0, value.find_last_not_of(' ') + 1);
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? std::string(1, kNameSeparator) : "") + names[i];
  return joined;
}

// The count is passed in because no names and one empty name both join to an empty string. With
// too few separators the result is empty, which InfoOf notices as a wrong size; the last name
// takes all that is left.
std::vector<std::string> SplitNames(const std::string& joined, std::size_t count) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = i + 1 == count ? joined.size() : joined.find(kNameSeparator, start);
    if (end == std::string::npos) return {};
    names.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

class Database {
 public:
  // The flags used here never include SQLITE_OPEN_CREATE, so a missing file is an error and not a
  // new, empty database.
  Database(const std::string& utf8Path, int flags) {
    if (sqlite3_open_v2(utf8Path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // SQLite usually returns a handle even when opening fails. The message has to be copied from
      // it before it is closed, and it is closed here because the destructor does not run when a
      // constructor throws.
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw Error(MessageId::CopyCannotOpen, {message});
    }
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* get() const { return db_; }
  [[noreturn]] void Fail(const std::string& what) const {
    // Reads the connection's latest error, so call it before other SQL runs on the same
    // connection.
    throw Error("The offline copy " + what + ": " + sqlite3_errmsg(db_));
  }
  void Exec(const char* sql) const {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("cannot be made");
  }

 private:
  sqlite3* db_ = nullptr;
};

// Must be destroyed before its Database, which it holds by reference: sqlite3_close refuses to
// close a connection that still has prepared statements. Building and Open therefore declare db
// ahead of their statements.
class Statement {
 public:
  Statement(const Database& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db.get(), sql, -1, &statement_, nullptr) != SQLITE_OK) db.Fail("cannot be read");
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return statement_; }
  void Bind(int index, const std::string& bytes) const {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound. An empty
    // string is stored as a zero-length blob, not as NULL.
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  std::string Column(int index) const {
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both read as an
    // empty string.
    const void* bytes = sqlite3_column_blob(statement_, index);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)))
                 : std::string();
  }

 private:
  const Database& db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A database without the expected table or row counts as no copy rather than as an error. That is
// why this prepares its statement directly: Statement would throw.
std::optional<CopyInfo> InfoOf(const Database& db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT source, tbl, field, columns, column_count, made, row_count, trailing_blanks_ignored "
                         "FROM copy_info",
                         -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::nullopt;
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
  if (sqlite3_step(raw) != SQLITE_ROW) return std::nullopt;
  auto text = [&](int i) {
    const void* bytes = sqlite3_column_blob(raw, i);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(raw, i)))
                 : std::string();
  };
  CopyInfo info;
  info.source = text(0);
  info.table = text(1);
  info.field = text(2);
  const auto count = static_cast<std::size_t>(sqlite3_column_int(raw, 4));
  // A negative count becomes a huge unsigned number and is refused here too, before SplitNames
  // loops over it.
  if (count > kMaxColumns) return std::nullopt;
  info.columns = SplitNames(text(3), count);
  if (info.columns.size() != count) return std::nullopt;
  info.made = CopyClock::time_point(std::chrono::seconds(sqlite3_column_int64(raw, 5)));
  info.rows = static_cast<std::size_t>(sqlite3_column_int64(raw, 6));
  info.trailingBlanksIgnored = sqlite3_column_int(raw, 7) != 0;
  return info;
}

}  // namespace

// Reduces a value to a loose form in which near misses meet: " Ab1 " gives "ab1" and "0042" gives
// "42". It is applied to stored keys and to asked values alike, so changing it makes the near
// column of existing copies stale.
std::string NearCompareValue(const std::string& value) {
  const std::size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  std::string near = value.substr(first, value.find_last_not_of(" \t") - first + 1);
  // Only plain ASCII is folded: in a double-byte code page, the second byte
  // of a character may look like a letter.
  const bool ascii = std::all_of(near.begin(), near.end(), [](char c) { return (c & 0x80) == 0; });
  if (!ascii) return near;
  near = AsciiLowered(near);
  if (std::all_of(near.begin(), near.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // For "0042" this erases min(2, 3) = 2 zeros. For "000" nothing but zeros is found, so the
    // limit of size - 1 leaves a single "0".
    near.erase(0, std::min(near.find_first_not_of('0'), near.size() - 1));
  }
  return near;
}

bool CopyInfo::MadeFrom(const CopyIdentity& identity) const {
  // The file holds only the scrubbed source, so the identity is scrubbed before comparing. A copy
  // therefore still matches when nothing but the password has changed.
  return source == SourceWithoutSecrets(identity.source) && table == identity.table && field == identity.field &&
         columns == identity.columns;
}

// The file being built. Until it takes the path's place it is only a
// temporary: no journal and no flushes while it is built (a kill leaves a
// temporary that the next start removes), and a small page cache, which also
// bounds the sorting of the indexes at the end.
struct CopyWriter::Building {
  // Member order matters: the parameter is moved into temporaryPath, db opens from that member,
  // and insert is prepared on db.
  Building(std::string temporary, const CopyIdentity& identity, bool trailingBlanksIgnored)
      : temporaryPath(std::move(temporary)),
        identity(identity),
        trailingBlanksIgnored(trailingBlanksIgnored),
        db(Utf8FromNarrowPath(temporaryPath), SQLITE_OPEN_READWRITE),
        insert(Prepared(db), "INSERT INTO copy_rows VALUES (?1, ?2, ?3, ?4, ?5)") {}
  // Runs while insert is being initialised, because copy_rows must exist before an INSERT into it
  // can be prepared. It leaves a transaction open, which the COMMITs in Add and Finish rely on.
  static const Database& Prepared(const Database& db) {
    db.Exec(
        "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -4096;"
        "PRAGMA temp_store = FILE;"
        "CREATE TABLE copy_info (source BLOB, tbl BLOB, field BLOB, columns BLOB, column_count INTEGER, "
        "made INTEGER, row_count INTEGER, trailing_blanks_ignored INTEGER);"
        "CREATE TABLE copy_rows (k BLOB, near BLOB, v1 BLOB, v2 BLOB, v3 BLOB); BEGIN");
    return db;
  }
  const std::string temporaryPath;
  const CopyIdentity identity;
  const bool trailingBlanksIgnored;
  Database db;
  Statement insert;
  std::size_t inBatch = 0;  // rows since the last commit
};

CopyWriter::CopyWriter(std::string path, const CopyIdentity& identity, bool trailingBlanksIgnored)
    : path_(std::move(path)) {
  if (identity.columns.size() > kMaxColumns) throw Error("The offline copy takes at most three return columns");
  std::string temporaryPath;
  try {
    temporaryPath = durable::NewTemporaryBeside(path_);
    building_ = std::make_unique<Building>(temporaryPath, identity, trailingBlanksIgnored);
  } catch (const Error& error) {
    // The destructor does not run for a constructor that throws, so the temporary is removed here.
    // The path is empty when not even the temporary could be made.
    if (!temporaryPath.empty()) RemoveFile(temporaryPath);
    throw Error(MessageId::CopyUnwritable, {Utf8FromNarrowPath(path_), error.Both()});
  }
}

CopyWriter::~CopyWriter() {
  // Finish has already released the building, so there is no temporary left to delete.
  if (!building_) return;
  const std::string temporaryPath = building_->temporaryPath;
  building_.reset();  // closed first: Windows removes no open file
  RemoveFile(temporaryPath);
}

void CopyWriter::Add(const std::string& key, const std::vector<std::string>& texts) {
  if (!building_) throw Error("The offline copy was finished already");
  Building& b = *building_;
  const std::string kept = KeyAsCompared(key, b.trailingBlanksIgnored);
  // Rows whose key is empty after trimming are left out and do not enter the count.
  if (kept.empty()) return;
  b.insert.Bind(1, kept);
  b.insert.Bind(2, NearCompareValue(kept));
  for (std::size_t column = 0; column < b.identity.columns.size(); ++column) {
    // Parameters 1 and 2 are the keys, so column 0 goes to 3. Missing texts are stored as empty,
    // surplus ones are ignored, and value columns the copy does not use stay NULL.
    b.insert.Bind(static_cast<int>(column) + 3, column < texts.size() ? texts[column] : std::string());
  }
  const int rc = sqlite3_step(b.insert.get());
  sqlite3_reset(b.insert.get());
  sqlite3_clear_bindings(b.insert.get());
  if (rc != SQLITE_DONE) b.db.Fail("cannot be written");
  // The 10000th row closes the batch, and a new transaction opens at once so that one is always
  // pending for Finish.
  if (++b.inBatch == kBatchRows) {
    b.db.Exec("COMMIT; BEGIN");
    b.inBatch = 0;
  }
}

std::size_t CopyWriter::Finish(CopyClock::time_point made) {
  if (!building_) throw Error("The offline copy was finished already");
  Building& b = *building_;
  // Of several rows with one value the first (the lowest rowid) answers; the
  // index on k keeps them in that order.
  b.db.Exec("CREATE INDEX copy_keys ON copy_rows (k); CREATE INDEX copy_near ON copy_rows (near)");
  sqlite3_int64 values = 0;
  {
    // Counts distinct keys, not rows: A, A, B gives 2. The enclosing block finalizes both
    // statements before the database is closed below.
    Statement count(b.db, "SELECT count(DISTINCT k) FROM copy_rows");
    if (sqlite3_step(count.get()) != SQLITE_ROW) b.db.Fail("cannot be written");
    values = sqlite3_column_int64(count.get(), 0);
    Statement info(b.db, "INSERT INTO copy_info VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    info.Bind(1, SourceWithoutSecrets(b.identity.source));
    info.Bind(2, b.identity.table);
    info.Bind(3, b.identity.field);
    info.Bind(4, JoinNames(b.identity.columns));
    sqlite3_bind_int(info.get(), 5, static_cast<int>(b.identity.columns.size()));
    sqlite3_bind_int64(info.get(), 6,
                       std::chrono::duration_cast<std::chrono::seconds>(made.time_since_epoch()).count());
    sqlite3_bind_int64(info.get(), 7, values);
    sqlite3_bind_int(info.get(), 8, b.trailingBlanksIgnored ? 1 : 0);
    if (sqlite3_step(info.get()) != SQLITE_DONE) b.db.Fail("cannot be written");
  }
  b.db.Exec("COMMIT");
  // Copied out because the next line destroys its owner. Closing comes before the move, since some
  // systems do not replace or rename open files; from here on Add and Finish throw.
  const std::string temporaryPath = b.temporaryPath;
  building_.reset();
  try {
    durable::PutInPlace(temporaryPath, path_);
  } catch (const Error& error) {
    throw Error(MessageId::CopyUnwritable, {Utf8FromNarrowPath(path_), error.Both()});
  }
  return static_cast<std::size_t>(values);
}

std::optional<CopyInfo> ReadCopyInfo(const std::string& path) {
  // Without a stamp there is no file to open, which simply means no copy.
  if (!durable::StampOf(path)) return std::nullopt;
  try {
    Database db(Utf8FromNarrowPath(path), SQLITE_OPEN_READONLY);
    return InfoOf(db);
  } catch (const Error&) {
    return std::nullopt;
  }
}

struct CopyReader::Open {
  explicit Open(const std::string& utf8Path)
      : db(utf8Path, SQLITE_OPEN_READONLY),
        find(db, "SELECT v1, v2, v3 FROM copy_rows WHERE k = ?1 ORDER BY rowid LIMIT 1"),
        findNear(db, "SELECT 1 FROM copy_rows WHERE near = ?1 LIMIT 1") {}
  Database db;
  Statement find;
  Statement findNear;
};

CopyReader::CopyReader(std::string path) : path_(std::move(path)) {}

CopyReader::~CopyReader() = default;

const std::optional<CopyInfo>& CopyReader::Info() {
  const std::optional<durable::FileStamp> stamp = durable::StampOf(path_);
  if (!stamp) {
    stamp_.reset();
    info_.reset();
    open_.reset();
  } else if (!stamp_ || !(*stamp_ == *stamp)) {
    // The stamp is kept even if reading fails below, so an unreadable file is not opened again
    // until it changes.
    stamp_ = stamp;
    info_.reset();
    open_.reset();
    try {
      // Open also prepares both lookups, so a file without a usable copy_rows gives no info. This
      // handle closes at the end of the block; Find opens its own when needed.
      const Open open(Utf8FromNarrowPath(path_));
      info_ = InfoOf(open.db);
    } catch (const Error&) {
    }
  }
  return info_;
}

CopyMatch CopyReader::Find(const std::string& value) {
  if (!info_) throw Error("There is no offline copy");
  if (!open_) {
    auto opened = std::make_unique<Open>(Utf8FromNarrowPath(path_));
    // The file may have been replaced since Info ran. FindIn reads as many values as info_ has
    // columns and labels them with those names, so a different set must not be used.
    const std::optional<CopyInfo> now = InfoOf(opened->db);
    if (!now || now->columns != info_->columns) throw Error("The offline copy was replaced meanwhile");
    open_ = std::move(opened);
  }
  try {
    CopyMatch match = FindIn(*open_, value);
    // Where an open file blocks its replacement, the handle is given up after each lookup, and the
    // next one opens the file again.
    if (!durable::OpenFilesMayBeReplaced()) open_.reset();
    return match;
  } catch (...) {
    // A failed handle is not reused; the next Find starts with a fresh one.
    open_.reset();
    throw;
  }
}

CopyMatch CopyReader::FindIn(Open& open, const std::string& value) {
  const Statement& find = open.find;
  find.Bind(1, KeyAsCompared(value, info_->trailingBlanksIgnored));
  int rc = sqlite3_step(find.get());
  CopyMatch match;
  if (rc == SQLITE_ROW) {
    std::vector<std::string> texts;
    // The values are copied out before the reset below, which ends access to the row.
    for (std::size_t i = 0; i < info_->columns.size(); ++i) texts.push_back(find.Column(static_cast<int>(i)));
    match.row.emplace(info_->columns, std::move(texts));
  }
  // Reset comes before any throw or return, so the statement is ready for its next use; rc still
  // holds the outcome.
  sqlite3_reset(find.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) open.db.Fail("cannot be read");
  if (match.row) return match;
  // Reached only without an exact match. Asking for "123" when only "00123" is stored returns no
  // row but sets nearOnly, so the caller can tell a near miss from an unknown value.
  open.findNear.Bind(1, NearCompareValue(value));
  rc = sqlite3_step(open.findNear.get());
  match.nearOnly = rc == SQLITE_ROW;
  sqlite3_reset(open.findNear.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) open.db.Fail("cannot be read");
  return match;
}

}  // namespace zqx
