/*
 * Creates the table of scan records through ODBC and adds rows to it so that sending the same
 * record twice does no harm. The column names come from one list, while the column types follow
 * the DBMS name the server reports. The unique key over station and sequence is what lets an
 * insert tell a repeated record from a refused one, so the table definition and the insert depend
 * on each other.
 */
#include "app/CentralTable.h"

namespace zqx {
namespace {

struct ColumnTypes {
  const char* station;
  const char* time;
  const char* text;
  const char* result;
};

// The SQL Server test looks for a substring, so any reported name containing those words matches;
// PostgreSQL must match exactly.
ColumnTypes TypesOf(const std::string& dbms) {
  if (dbms == "PostgreSQL") return {"VARCHAR(128)", "TIMESTAMP WITH TIME ZONE", "TEXT", "VARCHAR(16)"};
  if (dbms.find("SQL Server") != std::string::npos) {
    return {"NVARCHAR(128)", "DATETIMEOFFSET(3)", "NVARCHAR(MAX)", "NVARCHAR(16)"};
  }
  // SQLite and others: the time as its ISO text, which sorts in order within one zone.
  return {"VARCHAR(128)", "VARCHAR(40)", "VARCHAR(4000)", "VARCHAR(16)"};
}

// The order matters: InsertCentralRecord binds its seven values by position against this list.
const char* const kColumns[] = {"station", "sequence", "time", "value", "result", "answer", "answer_ms"};

std::string ColumnList(data::OdbcBackend& server) {
  std::string list;
  for (const char* column : kColumns) list += (list.empty() ? "" : ", ") + server.QuoteName(column);
  return list;
}

}  // namespace

std::string CentralTableDefinition(data::OdbcBackend& server, const std::string& table) {
  const ColumnTypes types = TypesOf(server.DbmsName());
  const auto column = [&](const char* name, const char* type) {
    return server.QuoteName(name) + " " + type + " NOT NULL, ";
  };
  return "CREATE TABLE " + server.QuoteName(table) + " (" + column("station", types.station) +
         column("sequence", "BIGINT") + column("time", types.time) + column("value", types.text) +
         column("result", types.result) + column("answer", types.text) + column("answer_ms", "BIGINT") +
         "UNIQUE (" + server.QuoteName("station") + ", " + server.QuoteName("sequence") + "))";
}

void EnsureCentralTable(data::OdbcBackend& server, const std::string& table) {
  try {
    // The condition is never true, so no row comes back, yet the server must still resolve the
    // table and all seven columns. A table lacking one of them also lands in the handler below,
    // where CREATE TABLE then fails because the name is taken.
    server.Execute("SELECT " + ColumnList(server) + " FROM " + server.QuoteName(table) + " WHERE 1 = 0");
    return;
  } catch (const Abort&) {
    throw;
  } catch (const Error&) {
    // No such table (or the server is gone: making it fails as well).
  }
  server.Execute(CentralTableDefinition(server, table));
}

bool InsertCentralRecord(data::OdbcBackend& server, const std::string& table, const ScanRecord& record) {
  const std::string name = server.QuoteName(table);
  try {
    server.Execute("INSERT INTO " + name + " (" + ColumnList(server) + ") VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {record.station, record.sequence, record.time, record.value, record.result, record.answer,
                    record.answerMs});
    return true;
  } catch (const Abort&) {
    throw;
  } catch (const Error& error) {
    // A row sent before whose confirmation was lost breaks the unique key:
    // it is there already. Any other failure stands.
    if (!server.Healthy()) throw;
    // Asking for the key avoids reading error codes, which differ between servers. If this query
    // fails too, its own error goes to the caller.
    const auto rows = server.Execute("SELECT COUNT(*) FROM " + name + " WHERE " + server.QuoteName("station") +
                                         " = ? AND " + server.QuoteName("sequence") + " = ?",
                                     {record.station, record.sequence});
    if (rows.empty() || rows[0].empty()) throw;
    // The count arrives as text. "0" means the row is absent, so the server refused this record;
    // otherwise it was stored earlier and false is returned.
    if (rows[0][0] == "0") throw RecordRefused(error.what());
    return false;
  }
}

}  // namespace zqx
