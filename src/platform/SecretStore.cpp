#include "platform/SecretStore.h"

#include <algorithm>
#include <vector>

#include "platform/Error.h"

namespace zqx {
namespace {

// One key=value element of a connection string. The value span is raw:
// quotes or braces included, outer blanks excluded.
struct Element {
  std::string key;  // trimmed
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits on ';' outside quoted ("..." or '...', with the quote doubled inside)
// and braced ({...}, with "}}" inside) values. An unclosed quote or brace runs
// to the end, so that nothing after it is taken for a new key. The first '='
// ends the key: "PWD==x" is the password "=x", never a key without a value.
std::vector<Element> SplitElements(std::string_view s) {
  std::vector<Element> elements;
  std::size_t pos = 0;
  while (pos < s.size()) {
    while (pos < s.size() && (IsSpace(s[pos]) || s[pos] == ';')) ++pos;
    if (pos >= s.size()) break;
    Element element;
    bool hasValue = false;
    while (pos < s.size() && s[pos] != ';') {
      if (s[pos] == '=') {
        hasValue = true;
        ++pos;
        break;
      }
      element.key += s[pos++];
    }
    while (!element.key.empty() && IsSpace(element.key.back())) element.key.pop_back();
    if (!hasValue) continue;

    while (pos < s.size() && s[pos] != ';' && IsSpace(s[pos])) ++pos;
    element.valueBegin = pos;
    if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'' || s[pos] == '{')) {
      const char close = s[pos] == '{' ? '}' : s[pos];
      ++pos;
      while (pos < s.size()) {
        if (s[pos] == close) {
          if (pos + 1 < s.size() && s[pos + 1] == close) {
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        ++pos;
      }
      element.valueEnd = pos;
      while (pos < s.size() && s[pos] != ';') ++pos;
    } else {
      while (pos < s.size() && s[pos] != ';') ++pos;
      std::size_t end = pos;
      while (end > element.valueBegin && IsSpace(s[end - 1])) --end;
      element.valueEnd = end;
    }
    elements.push_back(std::move(element));
  }
  return elements;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A value that is only quotes or braces with nothing between them is empty.
bool IsEmptyValue(std::string_view raw) {
  return raw.empty() || raw == "\"\"" || raw == "''" || raw == "{}";
}

bool IsSecretElement(std::string_view s, const Element& element) {
  return IsPasswordKey(element.key) &&
         !IsEmptyValue(s.substr(element.valueBegin, element.valueEnd - element.valueBegin));
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned block = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      block = (block << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      out += j <= n ? kBase64Alphabet[(block >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return out;
}

// Strict: whole groups of four, padding only at the end.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    unsigned block = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      unsigned digit = 0;
      if (c == '=' && last && j >= 2) {
        ++padding;
      } else {
        std::size_t found = kBase64Alphabet.find(c);
        if (found == std::string_view::npos || padding > 0) return std::nullopt;
        digit = static_cast<unsigned>(found);
      }
      block = (block << 6) | digit;
    }
    for (std::size_t j = 0; j < 3 - padding; ++j) {
      out += static_cast<char>((block >> (16 - 8 * j)) & 0xFF);
    }
  }
  return out;
}

const char* const kCannotOpen =
    "The saved connection string cannot be decrypted (wrong key or damaged value). "
    "Please define the connection again.";

}  // namespace

bool IsPasswordKey(std::string_view key) {
  const std::string lower = Lower(key);
  constexpr std::string_view suffix = " password";
  return lower == "password" || lower == "pwd" ||
         (lower.size() > suffix.size() && lower.ends_with(suffix));
}

bool HoldsPassword(std::string_view connectionString) {
  for (const Element& element : SplitElements(connectionString)) {
    if (IsSecretElement(connectionString, element)) return true;
  }
  return false;
}

std::string RedactPasswords(const std::string& connectionString) {
  std::string out;
  std::size_t copied = 0;
  for (const Element& element : SplitElements(connectionString)) {
    if (!IsSecretElement(connectionString, element)) continue;
    out.append(connectionString, copied, element.valueBegin - copied);
    out.append("***");
    copied = element.valueEnd;
  }
  out.append(connectionString, copied);
  return out;
}

bool IsProtectedValue(std::string_view stored) { return stored.starts_with(kProtectedMarker); }

std::string ProtectConnectionString(const std::string& narrow) {
  if (!HoldsPassword(narrow)) return narrow;
  return std::string(kProtectedMarker) + std::string(secret::SchemeName()) + ":" +
         EncodeBase64(secret::Seal(narrow));
}

std::string UnprotectConnectionString(const std::string& stored) {
  if (!IsProtectedValue(stored)) return stored;
  std::string_view rest = std::string_view(stored).substr(kProtectedMarker.size());
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) throw Error(kCannotOpen);
  if (rest.substr(0, colon) != secret::SchemeName()) {
    throw Error(
        "The saved connection string was protected on another system and cannot be read "
        "here. Please define the connection again.");
  }
  std::optional<std::string> sealed = DecodeBase64(rest.substr(colon + 1));
  if (!sealed) throw Error(kCannotOpen);
  std::optional<std::string> plain = secret::Open(*sealed);
  if (!plain) throw Error(kCannotOpen);
  return std::move(*plain);
}

}  // namespace zqx
