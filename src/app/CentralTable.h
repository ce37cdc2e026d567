#pragma once
// The central table of scan records on a server reached through ODBC: one
// row per scan, unique by (station, sequence). The table's name is always
// quoted and every value bound, never part of a statement's text.

#include <string>

#include "app/ScanRecord.h"
#include "lookup/data/OdbcBackend.h"
#include "platform/Error.h"

namespace zqx {

// The server, reached and answering, refused one record (a value too long
// for its column, a constraint, a trigger); the server's message.
class RecordRefused : public Error {
 public:
  using Error::Error;
};

// The statement that makes the table (UTF-8 name) in the server's own types:
// a time with its zone, texts, whole numbers, the unique key.
std::string CentralTableDefinition(data::OdbcBackend& server, const std::string& table);

// Makes the table when the server has none of that name. Throws zqx::Error.
void EnsureCentralTable(data::OdbcBackend& server, const std::string& table);

// Stores one record. True when stored now; false when the server already
// holds the row of that station and sequence (sent before, its confirmation
// lost). Throws RecordRefused when the connection is sound and the server
// holds no such row, zqx::Error with the server's message otherwise.
bool InsertCentralRecord(data::OdbcBackend& server, const std::string& table, const ScanRecord& record);

}  // namespace zqx
