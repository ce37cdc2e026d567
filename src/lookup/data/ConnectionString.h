#pragma once
// Connection strings of the OLE DB and ODBC kind: parsing, the choice of the
// data source they name, and their translation into the ODBC strings that
// unixODBC understands. Every text here is UTF-8 (the narrow string is
// converted before parsing, so that no trail byte of a double-byte character
// is taken for a separator).

#include <string>
#include <string_view>
#include <vector>

#include "lookup/data/TimeLimits.h"

#include "platform/Error.h"

namespace zqx::data {

struct ConnectionProperty {
  std::string key;    // as written, trimmed
  std::string value;  // unquoted
};
using ConnectionProperties = std::vector<ConnectionProperty>;

// Parses "key=value;key=value". Keys are trimmed and compared without regard
// to letter case; a value is trimmed unless it is quoted with "...", '...'
// (a doubled quote stands for itself) or {...} ("}}" stands for "}"), and a
// quoted value may hold ';'. Empty parts are skipped. Throws zqx::Error for a
// part without '=' or an unterminated quote; the error never repeats a value.
ConnectionProperties ParseConnectionString(std::string_view text);

// The value of the last property with that key (letter case ignored), or null.
const std::string* FindProperty(const ConnectionProperties& properties, std::string_view key);

// "key=value;..." for ODBC: values that need it are enclosed in {...}.
std::string FormatOdbcConnectionString(const ConnectionProperties& properties);

enum class SourceKind { Access, Excel, Sqlite, Odbc };

// What a connection string names: a file path (Access, Excel, SQLite) or the
// ODBC connection string to hand to the driver manager, and how long to wait
// for it: "Connect Timeout" (or "Connection Timeout") and "General Timeout"
// (or "Command Timeout") in whole seconds; 0 or none means 30.
struct DataSourceTarget {
  SourceKind kind = SourceKind::Odbc;
  std::string path;
  std::string odbc;
  TimeLimits limits;
};

// Chooses the data source of a connection string: Jet (Access or Excel),
// SQLite, SQL Server providers (to the FreeTDS ODBC driver), MSDASQL or plain
// ODBC strings, and data link files ("File Name=...udl", read here). Throws
// zqx::Error naming an unsupported provider.
DataSourceTarget ResolveConnectionString(std::string_view utf8);

// The ODBC string for a SQL Server provider string (SQLOLEDB, SQLNCLI*, MSOLEDBSQL*).
std::string OdbcFromSqlServerProperties(const ConnectionProperties& properties);

// The ODBC string for an MSDASQL string or a string without a provider.
std::string OdbcFromMsdasqlProperties(const ConnectionProperties& properties);

// The connection string held in a data link (.udl) file: UTF-16LE with a
// byte-order mark, or UTF-8; the first line after the "[oledb]" section that is
// not a ';' comment. Throws zqx::Error when the file cannot be read or has none.
std::string ReadDataLinkFile(const std::string& path);

// A message cleaned of the passwords of a connection string (UTF-8): each
// password value is replaced by "***" wherever it appears, and so is the value
// of every password property written in the message itself.
std::string ScrubSecrets(std::string_view message, std::string_view connectionString);
// The error with both its texts scrubbed so.
Error ScrubbedError(const Error& error, std::string_view connectionString);

}  // namespace zqx::data
