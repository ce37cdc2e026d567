#pragma once
// The central table of scan records on a server reached through ODBC: one
// row per scan, unique by (station, spool, sequence). The table's name is
// always quoted and every value bound, never part of a statement's text.
//
// A table found on the server is checked, not trusted: it must have every
// column and a unique key the rows can be found by, or no row is sent to it.

#include <string>
#include <vector>

#include "fleet/ScanRecord.h"
#include "lookup/data/OdbcBackend.h"
#include "platform/Error.h"

namespace zqx {

// The server, reached and answering, refused one record (a value too long
// for its column, a constraint, a trigger); the server's message.
class RecordRefused : public Error {
 public:
  using Error::Error;
};

// The table on the server cannot take records as it is; the message names
// what to add.
class TableUnusable : public Error {
 public:
  using Error::Error;
};

// The columns of the unique key a row is found by: station and sequence,
// and spool when the key holds it (a table of an earlier version has none).
struct CentralKey {
  std::vector<std::string> columns;
  bool HasSpool() const;
};

// The statement that makes the table (UTF-8 name) in the server's own types:
// a time with its zone, texts, whole numbers, the unique key.
std::string CentralTableDefinition(data::OdbcBackend& server, const std::string& table);

// Makes the table when the server has none of that name; checks one that is
// there. A missing spool column is added (rows already there get the empty
// spool); another missing column or no usable unique key throws
// TableUnusable. Returns the key rows are found by. Throws zqx::Error with
// the server's message when it fails.
CentralKey EnsureCentralTable(data::OdbcBackend& server, const std::string& table);

// How a record went to the server.
enum class Delivery {
  Stored,      // stored now
  HeldAlready, // the same row was there (sent before, its confirmation lost)
  Conflict,    // the key is taken by a row with other contents: `held`
};

struct Sent {
  Delivery delivery = Delivery::Stored;
  ScanRecord held;  // the server's row, for a conflict
};

// Stores one record. Throws RecordRefused when the connection is sound and
// the server holds no row under its key, zqx::Error with the server's
// message otherwise.
Sent InsertCentralRecord(data::OdbcBackend& server, const std::string& table, const CentralKey& key,
                         const ScanRecord& record);

// The highest sequence the server holds for the station (and the spool,
// when the key holds it); 0 when none.
std::int64_t LastCentralSequence(data::OdbcBackend& server, const std::string& table, const CentralKey& key,
                                 const std::string& station, const std::string& spool);

}  // namespace zqx
