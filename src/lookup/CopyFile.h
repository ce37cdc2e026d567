#pragma once
// The local copy of the compare table: a SQLite file in the program folder
// holding, for each compare value, the texts of the return columns, with
// when it was made and what it was made from. Written whole (a new file
// renamed over the old one), so a reader finds either the old copy or the
// new one. Names and texts are narrow; the copy keeps them byte for byte.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookup/data/DataBackend.h"
#include "platform/DurableFile.h"

namespace zqx {

// What a copy was made from. A copy answers only for the same source, table,
// compare column and return columns.
struct CopyIdentity {
  std::string source;  // the connection string (the file keeps it without its passwords)
  std::string table;
  std::string field;
  std::vector<std::string> columns;  // the return columns a found answer reads, in order
  bool operator==(const CopyIdentity&) const = default;
};

using CopyClock = std::chrono::system_clock;

// Makes a copy file: the rows go straight into a new file beside path (a
// temporary, "<path>.XXXXXXXX.tmp"), committed in batches, so that memory
// stays small whatever the table's size; the finished file then takes the
// path's place whole. Until then a reader finds the old copy. Use on one
// thread.
class CopyWriter {
 public:
  // trailingBlanksIgnored: the source compares the compare column without
  // trailing blanks (a fixed-width text column): keys and looked-up values
  // are then kept and sought without them. Throws zqx::Error when the new
  // file cannot be made.
  CopyWriter(std::string path, const CopyIdentity& identity, bool trailingBlanksIgnored);
  // A copy not finished: its new file is removed, the old copy stays.
  ~CopyWriter();
  CopyWriter(const CopyWriter&) = delete;
  CopyWriter& operator=(const CopyWriter&) = delete;

  // Adds a row: its compare value and the texts of the return columns, in
  // the order of identity.columns. Of several rows with one value the first
  // counts, as in a lookup; a row whose value is empty is left out (no scan
  // is empty). Throws zqx::Error when the file cannot be written.
  void Add(const std::string& key, const std::vector<std::string>& texts);
  // Puts the copy in place of the file at path; returns how many compare
  // values it holds. Throws zqx::Error (the old copy stays).
  std::size_t Finish(CopyClock::time_point made);

 private:
  struct Building;
  std::string path_;
  std::unique_ptr<Building> building_;
};

// What a copy file says of itself; none when there is no readable copy there.
struct CopyInfo {
  std::string source;  // the connection string, passwords as "***" (UTF-8)
  std::string table;
  std::string field;
  std::vector<std::string> columns;
  CopyClock::time_point made;
  std::size_t rows = 0;  // compare values
  bool trailingBlanksIgnored = false;  // as CopyWriter was told
  // Whether the copy was made from identity.
  bool MadeFrom(const CopyIdentity& identity) const;
};
std::optional<CopyInfo> ReadCopyInfo(const std::string& path);

// A compare value as loosely as a data source may compare it: blanks at
// either end dropped; a value of plain ASCII in lower case, and one of digits
// only without its leading zeros. (Access, Excel and SQL Server compare text
// without regard to case, SQL Server ignores trailing blanks, and a number
// column takes "0123" for 123.)
std::string NearCompareValue(const std::string& value);

// What a copy holds for a compare value.
struct CopyMatch {
  std::optional<data::Row> row;  // the row with exactly that value; none: no such row
  // Without such a row: whether a value equal to it by NearCompareValue is
  // there, which the data source itself may have taken for a match.
  bool nearOnly = false;
};

// Reads a copy file for lookups, on one thread. Where a file that is open
// cannot be replaced (Windows), the file is open only while it is read, so
// that a refresh can always replace it; elsewhere it stays open until the
// file at the path changes.
class CopyReader {
 public:
  explicit CopyReader(std::string path);
  ~CopyReader();
  CopyReader(const CopyReader&) = delete;
  CopyReader& operator=(const CopyReader&) = delete;

  // The copy as it is now; none when there is none (or it cannot be read).
  const std::optional<CopyInfo>& Info();
  // The row of a compare value (exact text), as a lookup would have found
  // it: the return columns' names and texts. Call after Info() gave a copy.
  // Throws zqx::Error when the file cannot be read.
  CopyMatch Find(const std::string& value);

 private:
  struct Open;
  CopyMatch FindIn(Open& open, const std::string& value);
  std::string path_;
  std::optional<durable::FileStamp> stamp_;  // of the file info_ was read from
  std::optional<CopyInfo> info_;
  std::unique_ptr<Open> open_;  // the file info_ was read from, while it is kept open
};

}  // namespace zqx
