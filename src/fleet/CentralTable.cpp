/*
 * Holds the SQL for the central table: creating or completing it, inserting a record and finding
 * the last sequence number. EnsureCentralTable comes first, because the CentralKey it returns
 * tells the other two which columns identify a row on this server. An insert is simply tried, and
 * only when it fails is the table asked whether the row is already there, there with other
 * contents, or absent. The column names and types are shared by all statements, so they must
 * change together.
 */
#include "fleet/CentralTable.h"

#include <algorithm>

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"

namespace zqx {
namespace {

struct ColumnTypes {
  const char* station;
  const char* spool;
  const char* time;
  const char* text;
  const char* result;
};

// PostgreSQL is matched exactly, SQL Server by a part of the name, as in "Microsoft SQL Server".
// The same types serve the table's definition, the added spool column and the time comparison
// after a failed insert.
ColumnTypes TypesOf(const std::string& dbms) {
  if (dbms == "PostgreSQL") {
    return {"VARCHAR(128)", "VARCHAR(40)", "TIMESTAMP WITH TIME ZONE", "TEXT", "VARCHAR(16)"};
  }
  if (dbms.find("SQL Server") != std::string::npos) {
    return {"NVARCHAR(128)", "NVARCHAR(40)", "DATETIMEOFFSET(3)", "NVARCHAR(MAX)", "NVARCHAR(16)"};
  }
  // SQLite and others: the time as its ISO text, which sorts in order within one zone.
  return {"VARCHAR(128)", "VARCHAR(40)", "VARCHAR(40)", "VARCHAR(4000)", "VARCHAR(16)"};
}

// The order is a contract: InsertCentralRecord lists its values in it and reads rows back by
// position, with spool at 1 and sequence at 2. Names are lower case because ColumnsOf lowers the
// server's.
const char* const kColumns[] = {"station", "spool", "sequence", "time", "value", "result", "answer", "answer_ms"};
const char* const kKeyColumns[] = {"station", "spool", "sequence"};

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

std::string ColumnList(data::OdbcBackend& server) {
  std::string list;
  for (const char* column : kColumns) list += (list.empty() ? "" : ", ") + server.QuoteName(column);
  return list;
}

// The table's column names, lower case; none when there is no such table.
std::vector<std::string> ColumnsOf(data::OdbcBackend& server, const std::string& table) {
  std::vector<std::string> names;
  for (const std::string& name : server.FieldNames(codepage::Utf8ToNarrow(table))) {
    names.push_back(AsciiLowered(codepage::NarrowToUtf8(name)));
  }
  return names;
}

// The statement that adds the spool column, as the server spells it.
std::string AddSpoolStatement(data::OdbcBackend& server, const std::string& table) {
  // The default fills the rows already there, without which a NOT NULL column could not be added
  // to them.
  return "ALTER TABLE " + server.QuoteName(table) + " ADD " + server.QuoteName("spool") + " " +
         TypesOf(server.DbmsName()).spool + " DEFAULT '' NOT NULL";
}

// The strictest unique key whose columns are station and sequence, with or
// without spool: the one every clash of a record's key breaks.
CentralKey KeyOf(data::OdbcBackend& server, const std::string& table) {
  // With unique keys on (station, spool, sequence) and on (station, sequence), the second wins.
  // Two spools with the same station and number clash on it, and a search by all three columns
  // would not find the row in the way.
  std::vector<std::string> best;
  for (const std::vector<std::string>& key : server.UniqueKeys(table)) {
    std::vector<std::string> columns;
    for (const std::string& column : key) columns.push_back(AsciiLowered(column));
    const bool onlyKeyColumns = std::all_of(columns.begin(), columns.end(), [](const std::string& column) {
      return std::find(std::begin(kKeyColumns), std::end(kKeyColumns), column) != std::end(kKeyColumns);
    });
    // A key with a further column, such as time, is passed over: it would let the same station and
    // sequence in twice.
    if (!onlyKeyColumns || !Holds(columns, "station") || !Holds(columns, "sequence")) continue;
    if (best.empty() || columns.size() < best.size()) best = columns;
  }
  if (best.empty()) {
    throw TableUnusable("The central table " + table +
                        " has no unique key on (station, spool, sequence), so a record sent again after a lost "
                        "confirmation would be stored twice: add one, e.g. CREATE UNIQUE INDEX " + table +
                        "_key ON " + table + " (station, spool, sequence)");
  }
  return CentralKey{best};
}

// " WHERE station = ? AND ..." over the key's columns, and their values.
std::string KeyCondition(data::OdbcBackend& server, const CentralKey& key, const ScanRecord& record,
                         std::vector<data::SqlValue>& values) {
  // Values are added in the order of the placeholders, which follows the server's key: (sequence,
  // station) gives the sequence first, then the station.
  std::string condition;
  for (const std::string& column : key.columns) {
    condition += (condition.empty() ? " WHERE " : " AND ") + server.QuoteName(column) + " = ?";
    if (column == "station") values.emplace_back(record.station);
    if (column == "spool") values.emplace_back(record.spool);
    if (column == "sequence") values.emplace_back(record.sequence);
  }
  return condition;
}

}  // namespace

bool CentralKey::HasSpool() const { return Holds(columns, "spool"); }

std::string CentralTableDefinition(data::OdbcBackend& server, const std::string& table) {
  const ColumnTypes types = TypesOf(server.DbmsName());
  const auto column = [&](const char* name, const char* type) {
    return server.QuoteName(name) + " " + type + " NOT NULL, ";
  };
  return "CREATE TABLE " + server.QuoteName(table) + " (" + column("station", types.station) +
         column("spool", types.spool) + column("sequence", "BIGINT") + column("time", types.time) +
         column("value", types.text) + column("result", types.result) + column("answer", types.text) +
         column("answer_ms", "BIGINT") + "UNIQUE (" + server.QuoteName("station") + ", " +
         server.QuoteName("spool") + ", " + server.QuoteName("sequence") + "))";
}

CentralKey EnsureCentralTable(data::OdbcBackend& server, const std::string& table) {
  const std::vector<std::string> present = ColumnsOf(server, table);
  if (present.empty()) {
    server.Execute(CentralTableDefinition(server, table));
    // The table was just made with this key, so the server need not be asked.
    return CentralKey{{"station", "spool", "sequence"}};
  }
  std::vector<std::string> missing;
  for (const char* column : kColumns) {
    // A missing spool column is no error here, as it can be added below.
    if (!Holds(present, column) && std::string(column) != "spool") missing.push_back(column);
  }
  if (!missing.empty()) {
    throw TableUnusable("The central table " + table + " has no column " + Joined(missing) +
                        ": add them (see the README's central scan records), or name another [central] table");
  }
  if (!Holds(present, "spool")) {
    // A table of an earlier version: its rows keep the empty spool.
    const std::string statement = AddSpoolStatement(server, table);
    try {
      server.Execute(statement);
    } catch (const Abort&) {
      throw;
    } catch (const Error& error) {
      // A broken connection says nothing about the table, so its error goes up unchanged; on a
      // working one the user gets the statement to run by hand.
      if (!server.Healthy()) throw;
      throw TableUnusable("The central table " + table + " has no column spool and it cannot be added (" +
                          error.what() + "): add it with " + statement);
    }
  }
  // Read from the server even after adding spool, because an older table's unique key may still be
  // station and sequence alone.
  return KeyOf(server, table);
}

// Inserting first costs one statement in the usual case and needs no check beforehand that another
// insert could overtake. The unique key turns a repeated record into an error, which the handler
// below sorts out.
Sent InsertCentralRecord(data::OdbcBackend& server, const std::string& table, const CentralKey& key,
                         const ScanRecord& record) {
  const std::string name = server.QuoteName(table);
  try {
    server.Execute("INSERT INTO " + name + " (" + ColumnList(server) + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {record.station, record.spool, record.sequence, record.time, record.value, record.result,
                    record.answer, record.answerMs});
    return {};
  } catch (const Abort&) {
    throw;
  } catch (const Error& error) {
    // A clash of the unique key: the server holds a row under this key. Any
    // other failure stands.
    if (!server.Healthy()) throw;
    std::vector<data::SqlValue> values;
    const std::string where = KeyCondition(server, key, record, values);
    const auto held = server.Execute("SELECT " + ColumnList(server) + " FROM " + name + where, values);
    // No row under the key means the insert failed for another reason, so the record itself was
    // refused.
    if (held.empty() || held[0].size() < std::size(kColumns)) throw RecordRefused(error.what());
    // The same record, sent before and its confirmation lost? The server
    // compares, in its own types. A row of an earlier version has no spool.
    const std::string time = TypesOf(server.DbmsName()).time;
    // Appended behind the key's values, which the condition at the front of the next statement
    // uses again; the order must match its placeholders.
    values.insert(values.end(), {record.spool, record.time, record.value, record.result, record.answer,
                                 record.answerMs});
    // The cast compares times as the server stores them, not as text: on PostgreSQL 12:00+01:00
    // and 11:00+00:00 are the same instant.
    const auto same = server.Execute(
        "SELECT COUNT(*) FROM " + name + where + " AND (" + server.QuoteName("spool") + " = ? OR " +
            server.QuoteName("spool") + " = '') AND " + server.QuoteName("time") + " = CAST(? AS " + time +
            ") AND " + server.QuoteName("value") + " = ? AND " + server.QuoteName("result") + " = ? AND " +
            server.QuoteName("answer") + " = ? AND " + server.QuoteName("answer_ms") + " = ?",
        values);
    if (!same.empty() && !same[0].empty() && same[0][0] != "0") return {Delivery::HeldAlready, {}};
    const std::vector<std::string>& row = held[0];
    const auto number = [](const std::string& text) { return text.empty() ? 0 : std::stoll(text); };
    // ScanRecord takes its spool last, so the row is not passed on in column order. Empty number
    // texts become 0, as stoll would throw on them.
    return {Delivery::Conflict, {row[0], number(row[2]), row[3], row[4], row[5], row[6], number(row[7]), row[1]}};
  }
}

std::int64_t LastCentralSequence(data::OdbcBackend& server, const std::string& table, const CentralKey& key,
                                 const std::string& station, const std::string& spool) {
  // Run puts the station's next numbers after this result. Where the key lacks spool, the highest
  // number over all the station's spools counts, because any of them could clash.
  std::string sql = "SELECT MAX(" + server.QuoteName("sequence") + ") FROM " + server.QuoteName(table) +
                    " WHERE " + server.QuoteName("station") + " = ?";
  std::vector<data::SqlValue> values{station};
  if (key.HasSpool()) {
    sql += " AND " + server.QuoteName("spool") + " = ?";
    values.emplace_back(spool);
  }
  const auto rows = server.Execute(sql, values);
  // MAX over no rows still yields one row, holding NULL, so an empty cell also means that nothing
  // is stored yet.
  if (rows.empty() || rows[0].empty() || rows[0][0].empty()) return 0;
  return std::stoll(rows[0][0]);
}

}  // namespace zqx
