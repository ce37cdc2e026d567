/*
 * Reads tables, fields and rows of an existing SQLite file and gives every value as text. Names
 * and search values arrive in the narrow code page, become UTF-8 for the SQL, and results return
 * through ColumnText, which picks the text form by the stored type. FindFirst keeps its prepared
 * statement in the object for repeated lookups, while listings and full scans finalize theirs at
 * the end of the scope. SQLite errors end in an exception, and the fatal ones also mark the
 * connection unhealthy for good.
 */
#include "lookup/data/SqliteBackend.h"

#include <sys/stat.h>

#include "lookup/data/ValueText.h"
#include "platform/AsciiCase.h"
#include "platform/CFilePath.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data {
namespace {

// An identifier in double quotes with '"' doubled. The connection has
// double-quoted string literals switched off, so a quoted name that matches
// no column is an error instead of a text.
std::string QuoteName(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Errors after which the open database cannot be trusted any more.
bool IsFatal(int rc) {
  // Extended result codes carry the primary code in their low byte: SQLITE_IOERR_READ is 266, and
  // 266 & 0xFF gives 10, which is SQLITE_IOERR.
  switch (rc & 0xFF) {
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

// Keeps a statement until the end of the scope; reset (kept) or finalized.
class StatementUse {
 public:
  StatementUse(sqlite3_stmt* statement, bool keep) : statement_(statement), keep_(keep) {}
  ~StatementUse() {
    // FindFirst stops on its first row, and a statement left there would keep its read lock on the
    // file. The reset ends that read, and the statement can then be bound and run again.
    if (keep_) {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    } else {
      sqlite3_finalize(statement_);
    }
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
  bool keep_;
};

// A declared type naming a date or time ("DATE", "DATETIME", "TIMESTAMP", "TIME").
bool IsDateColumn(const char* declared) {
  // SQLite gives null for an expression or a column declared without a type.
  if (declared == nullptr) return false;
  const std::string lower = AsciiLowered(declared);
  return lower.find("date") != std::string::npos || lower.find("time") != std::string::npos;
}

std::string ColumnText(sqlite3_stmt* statement, int column, const ValueFormat& format) {
  // SQLite types each value, not each column, so rows of one column may take different branches.
  // The type is asked first because the column functions below can convert the value, after which
  // the type is undefined.
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_FLOAT:
      return FormatReal(sqlite3_column_double(statement, column), kDoubleDigits, format);
    case SQLITE_BLOB: {
      // Blob bytes are passed on without a code page conversion. A blob of length zero comes back
      // as a null pointer.
      const void* bytes = sqlite3_column_blob(statement, column);
      int size = sqlite3_column_bytes(statement, column);
      return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                   : std::string();
    }
    default: {
      // Integers come here too, and SQLite writes them as decimal text. The text is fetched before
      // its byte count, so that the count belongs to the UTF-8 form.
      const unsigned char* bytes = sqlite3_column_text(statement, column);
      const std::string_view text = bytes ? std::string_view(reinterpret_cast<const char*>(bytes),
                                                             static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                                          : std::string_view();
      // SQLite has no date type: a column declared as one holds its dates
      // as ISO text, which reads like the dates of the other sources.
      if (IsDateColumn(sqlite3_column_decltype(statement, column))) {
        // Text that does not parse falls through unchanged: with the default separators
        // "2024-01-31" becomes "2024/01/31", but an integer 1706706309 in a DATE column stays as
        // it is.
        if (const std::optional<DateTimeParts> parts = ParseIsoDateTime(text)) return FormatDateTime(*parts, format);
      }
      return codepage::Utf8ToNarrow(text);
    }
  }
}

}  // namespace

SqliteBackend::SqliteBackend(const std::string& path) : path_(path), format_(RegionalValueFormat()) {
  // Read-write when the file allows it (SQLite falls back to read-only
  // itself); never created: a missing file is an error.
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle, which owns the message, so the message is
    // copied before the close. The destructor does not run when a constructor throws, so the
    // handle has to be closed here.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error(MessageId::DatabaseCannotOpen, {path, message});
  }
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // A database locked by another connection is retried for up to 2000 milliseconds before the call
  // fails as busy.
  sqlite3_busy_timeout(db_, 2000);
  struct stat info {};
  // Device and inode identify the opened file; Healthy compares them with what the path names
  // later.
  if (::stat(CFilePath(path).c_str(), &info) == 0) {
    device_ = static_cast<std::uint64_t>(info.st_dev);
    inode_ = static_cast<std::uint64_t>(info.st_ino);
  }
  // Reading the schema now reports a file that is no database at open time.
  char* error = nullptr;
  rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error(MessageId::DatabaseCannotOpen, {path, message});
  }
}

SqliteBackend::~SqliteBackend() {
  // The statement goes first: sqlite3_close refuses to close a connection that still has
  // unfinalized statements. Finalizing null does nothing.
  sqlite3_finalize(lookup_);
  sqlite3_close(db_);
}

// Must run before another SQLite call on this connection, because sqlite3_errmsg describes the
// most recent one.
void SqliteBackend::Fail(int rc) {
  if (IsFatal(rc)) healthy_ = false;
  throw Error(sqlite3_errmsg(db_));
}

sqlite3_stmt* SqliteBackend::Prepare(const std::string& sql, bool keep) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                              keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
  if (rc != SQLITE_OK) {
    // After a failed prepare the statement is null, so this does nothing and leaves the error
    // message for Fail intact.
    sqlite3_finalize(statement);
    Fail(rc);
  }
  return statement;
}

bool SqliteBackend::Healthy() {
  if (!healthy_) return false;
  struct stat info {};
  // A file replaced by renaming another over it leaves this connection reading the old one, and
  // only the changed identity shows it. The result stays false even if the first file returns.
  if (::stat(CFilePath(path_).c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_dev) != device_ ||
      static_cast<std::uint64_t>(info.st_ino) != inode_) {
    healthy_ = false;
  }
  return healthy_;
}

// The underscore is escaped because LIKE takes a bare one as any character, which would also hide
// a table named "sqlites".
std::vector<std::string> SqliteBackend::TableNames() {
  // Names beginning "sqlite_" are the database's own tables.
  sqlite3_stmt* statement = Prepare(
      "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
      false);
  StatementUse use(statement, false);
  return FirstColumnTexts(statement);
}

std::vector<std::string> SqliteBackend::FieldNames(const std::string& table) {
  sqlite3_stmt* statement = Prepare("SELECT name FROM pragma_table_info(?1)", false);
  StatementUse use(statement, false);
  const std::string name = codepage::NarrowToUtf8(table);
  sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  return FirstColumnTexts(statement);
}

std::vector<std::string> SqliteBackend::FirstColumnTexts(sqlite3_stmt* statement) {
  std::vector<std::string> texts;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) texts.push_back(ColumnText(statement, 0, format_));
  // The loop also ends on errors, so anything but SQLITE_DONE throws and the partial list is
  // dropped.
  if (rc != SQLITE_DONE) Fail(rc);
  return texts;
}

std::optional<Row> SqliteBackend::FindFirst(const std::string& table, const std::string& field,
                                            const std::string& value) {
  if (!lookup_ || table != lookupTable_ || field != lookupField_) {
    sqlite3_finalize(lookup_);
    // Cleared before Prepare, which may throw: the destructor would otherwise finalize the old
    // statement a second time. The table and field are stored only after success.
    lookup_ = nullptr;
    const std::string sql = "SELECT * FROM " + QuoteName(codepage::NarrowToUtf8(table)) + " WHERE " +
                            QuoteName(codepage::NarrowToUtf8(field)) + " = ?1";
    lookup_ = Prepare(sql, true);
    lookupTable_ = table;
    lookupField_ = field;
  }
  StatementUse use(lookup_, true);
  const std::string text = codepage::NarrowToUtf8(value);
  // The value is bound as text, yet a column with numeric affinity compares it as a number, so
  // "42" finds the integer 42. SQLite copies the bytes, as the local string is destroyed before
  // the binding is cleared.
  sqlite3_bind_text(lookup_, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(lookup_);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) Fail(rc);
  // Counted after the step, since SQLite recompiles a kept statement when the schema has changed,
  // and SELECT * may then give other columns.
  const int count = sqlite3_column_count(lookup_);
  std::vector<std::string> names, texts;
  names.reserve(count);
  texts.reserve(count);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(lookup_, i);
    names.push_back(codepage::Utf8ToNarrow(name ? name : ""));
    texts.push_back(ColumnText(lookup_, i, format_));
  }
  return Row(std::move(names), std::move(texts));
}

void SqliteBackend::ForEachRow(const std::string& table, const std::function<void(const Row&)>& visit) {
  sqlite3_stmt* statement = Prepare("SELECT * FROM " + QuoteName(codepage::NarrowToUtf8(table)), false);
  StatementUse use(statement, false);
  const int count = sqlite3_column_count(statement);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(statement, i);
    names.push_back(codepage::Utf8ToNarrow(name ? name : ""));
  }
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::vector<std::string> texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i) texts.push_back(ColumnText(statement, i, format_));
    // Each row gets its own copy of the names and exists only during the visit. If visit throws,
    // the scan stops and the statement is still finalized.
    visit(Row(names, std::move(texts)));
  }
  if (rc != SQLITE_DONE) Fail(rc);
}

}  // namespace zqx::data
