#include "forms/ConnectionStringEdit.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "options/ConfigFile.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/ConnectionText.h"
#include "platform/Error.h"
#include "platform/SecretStore.h"

namespace zqx {
namespace {

// What the editor shows in place of a password.
constexpr std::string_view kShownPassword = "***";

bool SameKey(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

// A property value as ODBC and OLE DB strings both read it back unchanged.
std::string QuotedValue(const std::string& value) {
  if (value.find_first_of(";{}\"' ") == std::string::npos) return value;
  std::string quoted = "{";
  for (char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

// One change of a text: the bytes [begin, end) become `text`.
struct TextEdit {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

std::string ApplyEdits(std::string text, std::vector<TextEdit> edits) {
  std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.begin > b.begin; });
  for (const TextEdit& edit : edits) text.replace(edit.begin, edit.end - edit.begin, edit.text);
  return text;
}

std::string_view ValueText(std::string_view text, const ConnectionPart& part) {
  return text.substr(part.valueBegin, part.valueEnd - part.valueBegin);
}

// A stored password: the property it stands in ("Extended Properties" for
// one inside that value, otherwise empty), its key, its value as written
// (quotes included) and unquoted.
struct StoredPassword {
  std::string outer;
  std::string key;
  std::string written;
  std::string value;
};

std::vector<StoredPassword> StoredPasswords(std::string_view text) {
  std::vector<StoredPassword> passwords;
  for (const ConnectionPart& part : ReadConnectionText(text).parts) {
    if (IsPasswordKey(part.key)) passwords.push_back({"", part.key, std::string(ValueText(text, part)), part.value});
    for (const ConnectionPart& inner : part.inner) {
      if (IsPasswordKey(inner.key)) {
        passwords.push_back({part.key, inner.key, std::string(ValueText(part.value, inner)), inner.value});
      }
    }
  }
  return passwords;
}

// The one that counts (the last) of the non-empty stored passwords under that key.
const StoredPassword* FindStored(const std::vector<StoredPassword>& passwords, std::string_view outer,
                                 std::string_view key) {
  const StoredPassword* found = nullptr;
  for (const StoredPassword& password : passwords) {
    if (SameKey(password.outer, outer) && SameKey(password.key, key) && !password.value.empty()) found = &password;
  }
  return found;
}

Error NotKept(const std::string& key) {
  return Error(MessageId::PasswordNotKept, {key});
}

// The key a typed password goes under (UTF-8): the last password key of the
// string as written, or PWD for an ODBC string and Password for any other.
std::string PasswordKey(const ConnectionText& read) {
  std::string key;
  bool odbc = true;
  for (const ConnectionPart& part : read.parts) {
    if (IsPasswordKey(part.key)) key = part.key;
    if (SameKey(part.key, "Provider")) odbc = AsciiLowered(part.value).find("msdasql") != std::string::npos;
  }
  if (!key.empty()) return key;
  return odbc ? "PWD" : "Password";
}

// The edited text with each password still shown as "***" given its stored
// value back. A "***" under replacedKey may stand for nothing: the typed
// password takes its place.
std::string KeepStoredPasswords(std::string_view current, const std::string& edited,
                                const std::string* replacedKey) {
  const std::vector<StoredPassword> stored = StoredPasswords(current);
  std::vector<TextEdit> edits;
  for (const ConnectionPart& part : ReadConnectionText(edited).parts) {
    if (IsPasswordKey(part.key)) {
      if (ValueText(edited, part) != kShownPassword) continue;
      if (const StoredPassword* kept = FindStored(stored, "", part.key)) {
        edits.push_back({part.valueBegin, part.valueEnd, kept->written});
      } else if (replacedKey == nullptr || !SameKey(part.key, *replacedKey)) {
        throw NotKept(part.key);
      }
      continue;
    }
    for (const ConnectionPart& inner : part.inner) {
      if (!IsPasswordKey(inner.key) || ValueText(part.value, inner) != kShownPassword) continue;
      const StoredPassword* kept = FindStored(stored, part.key, inner.key);
      if (kept == nullptr || !part.innerMapsOntoText) throw NotKept(inner.key);
      // The stored value goes inside this value's quotes: it must not end them.
      const std::string_view written = ValueText(edited, part);
      const char open = written.empty() ? '\0' : written.front();
      const char close = open == '{' ? '}' : open == '"' || open == '\'' ? open : ';';
      if (kept->written.find(close) != std::string::npos) throw NotKept(inner.key);
      const std::size_t base = part.valueBegin + (close == ';' ? 0 : 1);
      edits.push_back({base + inner.valueBegin, base + inner.valueEnd, kept->written});
    }
  }
  return ApplyEdits(edited, std::move(edits));
}

// The typed password as the value of the first property under key; later
// properties under that key are removed, and without one it is added.
std::string WithPassword(const std::string& text, const std::string& key, const std::string& password) {
  std::vector<TextEdit> edits;
  for (const ConnectionPart& part : ReadConnectionText(text).parts) {
    if (!SameKey(part.key, key)) continue;
    if (edits.empty()) {
      edits.push_back({part.valueBegin, part.valueEnd, QuotedValue(password)});
      continue;
    }
    const std::size_t separator = text.find(';', part.valueEnd);
    edits.push_back({part.keyBegin, separator == std::string::npos ? text.size() : separator + 1, ""});
  }
  if (edits.empty()) {
    const std::string joint = text.empty() || text.back() == ';' ? "" : ";";
    return text + joint + key + "=" + QuotedValue(password);
  }
  return ApplyEdits(text, std::move(edits));
}

}  // namespace

std::string EditorStartText(const std::string& current) { return RedactPasswords(current); }

std::string ConfirmedConnectionString(const std::string& current, const std::string& edited,
                                      const std::string& password) {
  std::string narrow = current;
  if (edited != EditorStartText(current) || !password.empty()) {
    // Read as UTF-8, so that no trail byte of a double-byte character is taken for a separator.
    const std::string text = codepage::NarrowToUtf8(edited == EditorStartText(current) ? current : edited);
    const std::string key = PasswordKey(ReadConnectionText(text));
    std::string result = KeepStoredPasswords(codepage::NarrowToUtf8(current), text,
                                             password.empty() ? nullptr : &key);
    if (!password.empty()) result = WithPassword(result, key, codepage::NarrowToUtf8(password));
    narrow = codepage::Utf8ToNarrow(result);
  }
  CheckConnectValueLength(narrow);
  return narrow;
}

std::string OdbcDataSourceString(const std::string& dsn) {
  return "Provider=MSDASQL;DSN=" + QuotedValue(dsn);
}

std::string OdbcDriverString(const std::string& driver) {
  return "Provider=MSDASQL;Driver={" + driver + "};";
}

std::string DataLinkFileString(const std::string& path) { return "FILE NAME=" + path; }

}  // namespace zqx
