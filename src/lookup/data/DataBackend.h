#pragma once
// One open data source behind the connection: what the lookup and the table
// and field lists need of it. Every name and value is narrow text.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace zqx::data {

// The first row that a lookup found: column names and the text form of each
// value (a null value gives the empty text).
// A row has no column of the name asked for; the caller may name the table.
class FieldMissing : public Error {
 public:
  explicit FieldMissing(std::string column)
      : Error(MessageId::FieldNotFoundInRow, {column}), column_(std::move(column)) {}
  const std::string& Column() const { return column_; }  // UTF-8

 private:
  std::string column_;
};

class Row {
 public:
  Row(std::vector<std::string> names, std::vector<std::string> texts);
  // The text of the named column (matched without regard to letter case);
  // throws FieldMissing when the row has none of that name.
  const std::string& Text(const std::string& column) const;
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::vector<std::string> texts_;
};

class DataBackend {
 public:
  virtual ~DataBackend() = default;

  // Names of the tables and views, in the source's own order (system tables left out).
  virtual std::vector<std::string> TableNames() = 0;

  // Names of a table's columns, in the source's own order; none for a name
  // that is no table.
  virtual std::vector<std::string> FieldNames(const std::string& table) = 0;

  // The first row of `table` whose column `field` equals `value`, or none.
  // The value is always bound as a parameter (never part of a statement);
  // errors (no such table or column, a lost connection) throw zqx::Error with
  // the source's own message text.
  virtual std::optional<Row> FindFirst(const std::string& table, const std::string& field,
                                       const std::string& value) = 0;

  // Every row of `table`, in the order the source returns them to a lookup
  // (so the first of several rows with one value comes first), each as
  // FindFirst hands it out. Errors throw zqx::Error as FindFirst does; an
  // exception from visit ends the reading and is passed on.
  virtual void ForEachRow(const std::string& table, const std::function<void(const Row&)>& visit) = 0;

  // Whether the source compares the values of `table`'s column `field`
  // without their trailing blanks, as a server does for a fixed-width text
  // column (whose values it pads with blanks). False where that cannot be
  // known. Errors throw zqx::Error as FindFirst does.
  virtual bool TrailingBlanksIgnored(const std::string& /*table*/, const std::string& /*field*/) { return false; }

  // False once the source is known to be unusable (for example a dropped
  // server connection), so that a pooled backend is not handed out again.
  virtual bool Healthy() { return true; }

  // False for a source that could go stale while kept open between lookups
  // without noticing (a database file behind an ODBC driver, which keeps
  // reading the file it opened after the file was replaced on disk).
  virtual bool MayBeKept() { return true; }
};

struct FileReads;
struct TimeLimits;

// The time limits that a connection string sets (the defaults where it sets
// none). Throws, as opening would, for a string that cannot be read, so that
// a caller learns of a wrong setting before any thread or driver is started.
TimeLimits DataSourceTimeLimits(const std::string& connectionString);

// Opens the data source that a connection string names. Throws zqx::Error with
// the provider's message, or naming an unknown provider. The connection
// string is narrow text; no password is ever placed in an error text. A file
// source keeps what it reads in `reads`, shared with the other backends
// opened with it; without it, the backend keeps its reads to itself.
std::unique_ptr<DataBackend> OpenDataBackend(const std::string& connectionString, FileReads& reads);
std::unique_ptr<DataBackend> OpenDataBackend(const std::string& connectionString);

}  // namespace zqx::data
