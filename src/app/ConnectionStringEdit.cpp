/*
 * Builds connection strings from what the user edits or picks, keeping stored passwords out of the
 * editor. The editor starts from a redacted text; on confirmation that same redaction is computed
 * again to see whether the user changed anything. A newly typed password is appended under a key
 * that suits the string.
 */
#include "app/ConnectionStringEdit.h"

#include <cctype>

#include "lookup/data/ConnectionString.h"
#include "platform/CodePage.h"
#include "platform/SecretStore.h"

namespace zqx {
namespace {

// A property value as ODBC and OLE DB strings both read it back unchanged.
std::string QuotedValue(const std::string& value) {
  if (value.find_first_of(";{}\"' ") == std::string::npos) return value;
  std::string quoted = "{";
  for (char c : value) {
    quoted += c;
    // A closing brace inside braces is doubled: a}b becomes {a}}b}.
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

std::string PasswordKey(const std::string& narrow) {
  try {
    const data::ConnectionProperties properties =
        data::ParseConnectionString(codepage::NarrowToUtf8(narrow));
    std::string key;
    for (const data::ConnectionProperty& property : properties) {
      // With several password keys, the last one wins and its spelling is reused.
      if (IsPasswordKey(property.key)) key = property.key;
    }
    if (!key.empty()) return codepage::Utf8ToNarrow(key);
    const std::string* provider = data::FindProperty(properties, "Provider");
    // Without a Provider, OLE DB falls back to MSDASQL, whose ODBC strings use PWD.
    std::string name = provider ? *provider : std::string("MSDASQL");
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool odbc = name.find("MSDASQL") != std::string::npos;
    return odbc ? "PWD" : "Password";
  } catch (const std::exception&) {
    return "Password";  // a string that does not parse is refused when opened
  }
}

}  // namespace

std::string EditorStartText(const std::string& current) { return RedactPasswords(current); }

std::string ConfirmedConnectionString(const std::string& current, const std::string& edited,
                                      const std::string& password) {
  // Untouched text means the original, passwords included; any edit takes the edited text as it
  // stands.
  std::string result = edited == EditorStartText(current) ? current : edited;
  if (password.empty()) return result;
  if (!result.empty() && result.back() != ';') result += ';';
  // For example, Driver=x with the password "p w" gives Driver=x;PWD={p w}.
  return result + PasswordKey(result) + "=" + QuotedValue(password);
}

std::string OdbcDataSourceString(const std::string& dsn) {
  return "Provider=MSDASQL;DSN=" + QuotedValue(dsn);
}

std::string OdbcDriverString(const std::string& driver) {
  return "Provider=MSDASQL;Driver={" + driver + "};";
}

std::string DataLinkFileString(const std::string& path) { return "FILE NAME=" + path; }

}  // namespace zqx
