/*
 * Turns a connection string into a DataSourceTarget and cleans passwords out of error messages.
 * ResolveConnectionString splits the text into ordered properties, merges in those of a data link
 * file, reads the time limits and picks the source kind from the provider; ODBC kinds pass through
 * one of two translators that both end in FormatOdbcConnectionString. A key may occur more than
 * once, and the later value wins: FindProperty returns the last match and SetProperty overwrites.
 * ScrubSecrets stands apart from this path and works on finished message texts.
 */
#include "lookup/data/ConnectionString.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/ConnectionText.h"
#include "platform/Error.h"
#include "platform/NarrowPath.h"
#include "platform/SecretStore.h"

namespace zqx::data {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool ContainsNoCase(std::string_view text, std::string_view part) {
  return AsciiLowered(text).find(AsciiLowered(part)) != std::string::npos;
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void NotWellFormed(const char* why) {
  throw Error(MessageId::ConnectionStringMalformed, {why});
}

// Sets a property, replacing the value of an existing one with the same key.
void SetProperty(ConnectionProperties& properties, std::string_view key, std::string value) {
  // The property keeps its place and the spelling of its key; just the value changes.
  for (ConnectionProperty& property : properties) {
    if (EqualsIgnoringAsciiCase(property.key, key)) {
      property.value = std::move(value);
      return;
    }
  }
  properties.push_back({std::string(key), std::move(value)});
}

bool IsOneOf(std::string_view key, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view name) { return EqualsIgnoringAsciiCase(key, name); });
}

// The provider's name without its version suffix ("SQLOLEDB.1" -> "sqloledb").
std::string ProviderBase(std::string_view provider) {
  // A name without a dot stays whole, as find then returns npos. "Microsoft.Jet.OLEDB.4.0" shrinks
  // to "microsoft", which is why ResolveConnectionString tests the Jet and ACE names on the full
  // provider text.
  std::string lower = AsciiLowered(Trim(provider));
  return lower.substr(0, lower.find('.'));
}

bool IsTruthy(std::string_view value) {
  return IsOneOf(Trim(value), {"yes", "true", "sspi"});
}

// UTF-16LE bytes (without the byte-order mark) to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes) {
  // The division drops an odd last byte, so the loop never reads past the end: 5 bytes give 2
  // units.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Without the casts to unsigned char, a byte above 0x7F could be sign-extended and spoil the
    // other half of the unit. The low byte comes first: 0x2D 0x4E becomes 0x4E2D.
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return codepage::Utf16ToUtf8(units);
}

// Splits a SQL Server address into the server, which is returned, and the port, which is set only
// when there is a comma. "tcp:db1, 1433" loses its prefix and gives "db1" with port "1433".
std::string ServerForFreeTds(std::string_view dataSource, std::string& port) {
  std::string server(Trim(dataSource));
  if (StartsWithIgnoringAsciiCase(server, "tcp:")) server.erase(0, 4);
  std::size_t comma = server.find(',');
  if (comma != std::string::npos) {
    port = std::string(Trim(std::string_view(server).substr(comma + 1)));
    server = std::string(Trim(std::string_view(server).substr(0, comma)));
  }
  // "(local)" and "." name the local machine, with or without an instance.
  std::size_t slash = server.find('\\');
  // Without a backslash, slash is npos and the host is the whole server text.
  std::string host = server.substr(0, slash);
  if (host == "." || EqualsIgnoringAsciiCase(host, "(local)")) {
    // The instance part keeps its backslash: "(local)\SALES" becomes "localhost\SALES", and "."
    // becomes "localhost".
    server = "localhost" + (slash == std::string::npos ? std::string() : server.substr(slash));
  }
  return server;
}

// A time limit in whole seconds from the first of `keys` the string sets;
// 0 means the default, as nothing may wait without end.
std::chrono::seconds SecondsOf(const ConnectionProperties& properties,
                               std::initializer_list<std::string_view> keys, std::chrono::seconds fallback) {
  // The order of `keys` decides, not the order in the string: with "Connection Timeout=5;Connect
  // Timeout=10" and "Connect Timeout" listed first, the result is 10.
  for (std::string_view key : keys) {
    const std::string* value = FindProperty(properties, key);
    if (!value) continue;
    std::string_view digits = Trim(*value);
    long long seconds = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // The whole value must be a number from 0 to 86400 (one day). from_chars stops at the first
    // character it cannot use, so the test of `end` is what rejects "30s"; a number too large for
    // long long comes back as an error code.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || seconds < 0 ||
        seconds > 86400) {
      throw Error(MessageId::ConnectionStringSeconds, {key});
    }
    return seconds == 0 ? fallback : std::chrono::seconds(seconds);
  }
  return fallback;
}

// FreeTDS's Encryption setting for an Encrypt value: "require" for an
// encrypted link, "strict" for TDS 8 strict encryption, none for the
// driver's default. FreeTDS checks the server's certificate against the
// authorities named by "ca file" in freetds.conf.
std::string FreeTdsEncryption(std::string_view value) {
  // A value in none of the three lists throws, an empty one included, so a misspelt setting cannot
  // quietly end up as the driver's default.
  if (IsOneOf(Trim(value), {"yes", "true", "mandatory", "1"})) return "require";
  if (IsOneOf(Trim(value), {"strict"})) return "strict";
  if (IsOneOf(Trim(value), {"no", "false", "optional", "0"})) return {};
  throw Error(MessageId::EncryptValueInvalid);
}

}  // namespace

ConnectionProperties ParseConnectionString(std::string_view text) {
  ConnectionText read = ReadConnectionText(text);
  if (!read.problem.empty()) NotWellFormed(read.problem.c_str());
  ConnectionProperties properties;
  properties.reserve(read.parts.size());
  // Order and repeated keys are kept, because the callers rely on the later property overriding
  // the earlier one.
  for (ConnectionPart& part : read.parts) properties.push_back({std::move(part.key), std::move(part.value)});
  return properties;
}

// The pointer leads into `properties` and is good only until that vector is changed or destroyed.
const std::string* FindProperty(const ConnectionProperties& properties, std::string_view key) {
  const std::string* found = nullptr;
  for (const ConnectionProperty& property : properties) {
    if (EqualsIgnoringAsciiCase(property.key, key)) found = &property.value;
  }
  return found;
}

std::string FormatOdbcConnectionString(const ConnectionProperties& properties) {
  std::string out;
  for (const ConnectionProperty& property : properties) {
    const std::string& value = property.value;
    // Braces keep a separator inside a value from ending it, and keep spaces at its ends from
    // being trimmed. An empty value is written without them, as in "PWD=", unless the key is
    // Driver.
    bool brace = EqualsIgnoringAsciiCase(property.key, "Driver") ||
                 value.find_first_of(";{}=") != std::string::npos ||
                 (!value.empty() && (IsSpace(value.front()) || IsSpace(value.back())));
    if (!out.empty()) out += ';';
    out += property.key;
    out += '=';
    if (brace) {
      out += '{';
      for (char c : value) {
        out += c;
        // A closing brace is doubled so that it does not end the value: "a}b;c" is written as
        // "{a}}b;c}".
        if (c == '}') out += '}';
      }
      out += '}';
    } else {
      out += value;
    }
  }
  return out;
}

std::string OdbcFromSqlServerProperties(const ConnectionProperties& properties) {
  std::string server, port, database, uid, pwd, app, wsid, encryption;
  bool havePwd = false, trusted = false;
  // Several spellings of a key fill the same variable, so the last one in the string counts. Keys
  // that match no branch are left out of the ODBC string.
  for (const ConnectionProperty& p : properties) {
    if (IsOneOf(p.key, {"Data Source", "Server", "Address", "Addr", "Network Address"})) {
      server = ServerForFreeTds(p.value, port);
    } else if (IsOneOf(p.key, {"Initial Catalog", "Database"})) {
      database = p.value;
    } else if (IsOneOf(p.key, {"User ID", "UID"})) {
      uid = p.value;
    } else if (IsOneOf(p.key, {"Password", "PWD"})) {
      pwd = p.value;
      havePwd = true;
    } else if (IsOneOf(p.key, {"Integrated Security", "Trusted_Connection"})) {
      trusted = IsTruthy(p.value);
    } else if (IsOneOf(p.key, {"Application Name", "APP"})) {
      app = p.value;
    } else if (IsOneOf(p.key, {"Workstation ID", "WSID"})) {
      wsid = p.value;
    } else if (IsOneOf(p.key, {"Encrypt", "Use Encryption for Data"})) {
      encryption = FreeTdsEncryption(p.value);
    }
  }
  ConnectionProperties odbc{{"Driver", "FreeTDS"}};
  if (!server.empty()) odbc.push_back({"Server", server});
  if (!port.empty()) odbc.push_back({"Port", port});
  if (!database.empty()) odbc.push_back({"Database", database});
  if (!uid.empty()) odbc.push_back({"UID", uid});
  // An empty password is still passed on when the string sets one, which is why a flag is tested
  // here and not the text, as it is for the user name.
  if (havePwd) odbc.push_back({"PWD", pwd});
  if (trusted) odbc.push_back({"Trusted_Connection", "Yes"});
  if (!app.empty()) odbc.push_back({"APP", app});
  if (!wsid.empty()) odbc.push_back({"WSID", wsid});
  if (!encryption.empty()) odbc.push_back({"Encryption", encryption});
  // Names and values travel as UTF-8 through the ANSI entry points.
  odbc.push_back({"ClientCharset", "UTF-8"});
  return FormatOdbcConnectionString(odbc);
}

std::string OdbcFromMsdasqlProperties(const ConnectionProperties& properties) {
  // The properties in order, with Extended Properties (an ODBC string) opened up in place.
  ConnectionProperties flat;
  for (const ConnectionProperty& p : properties) {
    if (EqualsIgnoringAsciiCase(p.key, "Extended Properties")) {
      // Opening the inner string in place keeps the override order: with Extended Properties
      // "DSN=a;UID=x" followed by "User ID=y", the result is "DSN=a;UID=y".
      for (ConnectionProperty& inner : ParseConnectionString(p.value)) flat.push_back(std::move(inner));
    } else {
      flat.push_back(p);
    }
  }
  // Looked up over all the properties before the loop, since a Data Source may stand before the
  // Driver that makes it superfluous.
  const bool namesDriver = std::any_of(flat.begin(), flat.end(), [](const ConnectionProperty& p) {
    return IsOneOf(p.key, {"DSN", "Driver", "FILEDSN"});
  });
  ConnectionProperties odbc;
  for (const ConnectionProperty& p : flat) {
    // These are settings for OLE DB, not for the driver. The four time limits among them are not
    // lost: ResolveConnectionString reads them into the target's limits.
    if (IsOneOf(p.key, {"Provider", "Persist Security Info", "Mode", "Prompt", "OLE DB Services",
                        "Connect Timeout", "Connection Timeout", "General Timeout", "Command Timeout",
                        "Location"})) {
      continue;
    }
    if (EqualsIgnoringAsciiCase(p.key, "Data Source")) {
      if (!namesDriver) SetProperty(odbc, "DSN", p.value);
    } else if (EqualsIgnoringAsciiCase(p.key, "User ID")) {
      SetProperty(odbc, "UID", p.value);
    } else if (EqualsIgnoringAsciiCase(p.key, "Password")) {
      SetProperty(odbc, "PWD", p.value);
    } else if (EqualsIgnoringAsciiCase(p.key, "Initial Catalog")) {
      SetProperty(odbc, "DATABASE", p.value);
    } else {
      // Unknown keys go through unchanged, as they may be options of the driver.
      SetProperty(odbc, p.key, p.value);
    }
  }
  return FormatOdbcConnectionString(odbc);
}

std::string ReadDataLinkFile(const std::string& path) {
  // Binary mode keeps newline translation from changing the bytes of a UTF-16 file.
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw Error(MessageId::DataLinkUnreadable, {path});
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  // The byte-order mark alone decides the encoding; a file without one is taken as UTF-8.
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    text = Utf16LeToUtf8(std::string_view(bytes).substr(2));
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = bytes.substr(3);
  } else {
    text = std::move(bytes);
  }
  bool inSection = false;
  std::size_t at = 0;
  // `at` may equal the size when the text ends in a newline; substr then gives an empty line.
  // After the last line `at` is size + 1, which ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line = Trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    if (!line.empty() && line.front() == '[') {
      // Any other section header switches this off again, so a line is taken from the [oledb]
      // section only.
      inSection = EqualsIgnoringAsciiCase(line, "[oledb]");
    } else if (inSection && !line.empty() && line.front() != ';') {
      // The first entry is the whole answer; Trim has already removed the carriage return of a CR
      // LF line end.
      return std::string(line);
    }
  }
  throw Error(MessageId::DataLinkEmpty, {path});
}

DataSourceTarget ResolveConnectionString(std::string_view utf8) {
  ConnectionProperties properties = ParseConnectionString(utf8);
  if (properties.empty()) throw Error(MessageId::ConnectionStringUnset);

  if (const std::string* file = FindProperty(properties, "File Name")) {
    ConnectionProperties linked = ParseConnectionString(ReadDataLinkFile(*file));
    // One level of links is followed, so two files naming each other cannot lead to an endless
    // chain.
    if (FindProperty(linked, "File Name")) {
      throw Error(MessageId::DataLinkNested, {*file});
    }
    // Properties given beside the file name add to (and override) the file's.
    for (const ConnectionProperty& p : properties) {
      // Appended after the file's own properties, so that the rule of the last one winning lets
      // them override.
      if (!EqualsIgnoringAsciiCase(p.key, "File Name")) linked.push_back(p);
    }
    // `file` points into the old properties, so it must not be used after this line.
    properties = std::move(linked);
  }

  DataSourceTarget target;
  target.limits.connect = SecondsOf(properties, {"Connect Timeout", "Connection Timeout"}, target.limits.connect);
  target.limits.query = SecondsOf(properties, {"General Timeout", "Command Timeout"}, target.limits.query);
  const std::string* provider = FindProperty(properties, "Provider");
  const std::string base = provider ? ProviderBase(*provider) : std::string();
  // Called only for the kinds that open a file, so an ODBC string needs no Data Source.
  auto dataSource = [&]() {
    const std::string* path = FindProperty(properties, "Data Source");
    if (!path || path->empty()) throw Error(MessageId::ConnectionStringNoSource);
    return *path;
  };

  if (!provider || base == "msdasql") {
    target.kind = SourceKind::Odbc;
    target.odbc = OdbcFromMsdasqlProperties(properties);
  } else if (StartsWithIgnoringAsciiCase(Trim(*provider), "Microsoft.Jet.OLEDB") ||
             StartsWithIgnoringAsciiCase(Trim(*provider), "Microsoft.ACE.OLEDB")) {
    const std::string* extended = FindProperty(properties, "Extended Properties");
    // Jet and ACE read both kinds, and Extended Properties tells them apart: "Excel 8.0;HDR=Yes"
    // selects Excel, while none at all selects Access.
    target.kind = extended && ContainsNoCase(*extended, "Excel") ? SourceKind::Excel : SourceKind::Access;
    target.path = dataSource();
  } else if (base == "sqlite") {
    target.kind = SourceKind::Sqlite;
    target.path = dataSource();
  } else if (base == "sqloledb" || base.rfind("sqlncli", 0) == 0 || base.rfind("msoledbsql", 0) == 0) {
    // The names of the newer providers carry a version before the dot, so they are matched by
    // their beginning: "SQLNCLI11.1" is cut to "sqlncli11".
    target.kind = SourceKind::Odbc;
    target.odbc = OdbcFromSqlServerProperties(properties);
  } else {
    throw Error(MessageId::ProviderUnsupported, {Trim(*provider)});
  }
  return target;
}

std::string ScrubSecrets(std::string_view message, std::string_view connectionString) {
  std::string out(message);
  // The connection string's own text, wherever the message repeats it.
  if (!connectionString.empty()) {
    const std::string redacted = RedactPasswords(std::string(connectionString));
    // The search goes on behind the inserted text. Starting again at `at` could find the same
    // string for ever when redaction leaves it unchanged.
    for (std::size_t at = out.find(connectionString); at != std::string::npos;
         at = out.find(connectionString, at + redacted.size())) {
      out.replace(at, connectionString.size(), redacted);
    }
  }
  // Password parts written in the message itself, also after other words
  // ("cannot log in with PWD=..."). A value elsewhere in the message is left
  // as it is: replacing it would tell what the password is.
  const ConnectionText read = ReadConnectionText(out);
  std::string scrubbed;
  std::size_t copied = 0;
  for (const ConnectionPart& part : read.parts) {
    // The text before '=' in a message may be a sentence: for "cannot log in with PWD" the last
    // word is "PWD", which is then tested as a key of its own.
    const std::size_t wordStart = part.key.find_last_of(" \t:,;(\"'");
    const std::string_view lastWord =
        wordStart == std::string::npos ? std::string_view(part.key) : std::string_view(part.key).substr(wordStart + 1);
    if (!IsPasswordKey(part.key) && !IsPasswordKey(lastWord)) continue;
    if (Trim(part.value).empty()) continue;
    // valueBegin and valueEnd are offsets in `out`, so `out` must stay unchanged from the parsing
    // to the last append. For "PWD=abc" they are 4 and 7: "PWD=" is copied, "***" added, and
    // copying resumes at 7.
    scrubbed.append(out, copied, part.valueBegin - copied);
    scrubbed.append("***");
    copied = part.valueEnd;
  }
  scrubbed.append(out, copied);
  return RedactPasswords(scrubbed);
}

Error ScrubbedError(const Error& error, std::string_view connectionString) {
  // The result is a plain Error whatever type came in, so callers that must let Abort through
  // catch it first, as Run and OpenDataBackend do.
  return Error(Message{ScrubSecrets(error.what(), connectionString),
                       ScrubSecrets(error.Text(Language::Chinese), connectionString)});
}

}  // namespace zqx::data
