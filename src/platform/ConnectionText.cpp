/*
 * Splits a connection string into parts that remember their byte offsets, then uses those offsets
 * to blank out passwords. ReadFlat does the scanning; ReadConnectionText runs it a second time on
 * the value of "Extended Properties". RedactPasswords slices the original text by the stored
 * spans, so it must be given the same text that the parts were read from.
 */
#include "platform/ConnectionText.h"
#include "platform/AsciiCase.h"

#include <algorithm>

namespace zqx {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

void Note(ConnectionText& read, const char* problem) {
  if (read.problem.empty()) read.problem = problem;
}

// Reads the parts without looking into nested values.
ConnectionText ReadFlat(std::string_view text) {
  ConnectionText read;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && (IsSpace(text[i]) || text[i] == ';')) ++i;
    if (i >= n) break;
    const std::size_t keyStart = i;
    while (i < n && text[i] != '=' && text[i] != ';') ++i;
    if (i >= n || text[i] == ';') {
      Note(read, "a part has no '='");
      // The scan stands at a ';' or at the end, so the loop goes on with the next part.
      continue;
    }
    ConnectionPart part;
    part.key = std::string(Trim(text.substr(keyStart, i - keyStart)));
    part.keyBegin = keyStart;
    ++i;  // '=': the first one ends the key, so "PWD==x" is the password "=x"
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    part.valueBegin = i;
    if (i < n && (text[i] == '"' || text[i] == '\'' || text[i] == '{')) {
      const char close = text[i] == '{' ? '}' : text[i];
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == close) {
          // A doubled closing mark is one literal mark, so "a""b" yields a"b. Inside braces only
          // '}' closes or doubles; a '{' there is an ordinary character.
          if (i + 1 < n && text[i + 1] == close) {
            part.value += close;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        part.value += text[i++];
      }
      // Taken after the closing mark, so the span covers both marks; for an unclosed value it is
      // the end of the text.
      part.valueEnd = i;
      if (!closed) Note(read, "a quoted value is not closed");
      while (i < n && IsSpace(text[i])) ++i;
      if (i < n && text[i] != ';') {
        Note(read, "text follows a quoted value");
        while (i < n && text[i] != ';') ++i;
      }
    } else {
      while (i < n && text[i] != ';') ++i;
      std::size_t end = i;
      while (end > part.valueBegin && IsSpace(text[end - 1])) --end;
      part.valueEnd = end;
      part.value = std::string(text.substr(part.valueBegin, end - part.valueBegin));
    }
    // Checked only once the value is consumed: in "=x;a=b" the scan resumes at the ';' and a=b is
    // still read.
    if (part.key.empty()) {
      Note(read, "a part has no key");
      continue;
    }
    read.parts.push_back(std::move(part));
  }
  return read;
}

// Takes a raw span or an unquoted value, so a bare pair of quotes or braces counts as empty too.
bool IsEmptyValue(std::string_view raw) {
  return Trim(raw).empty() || raw == "\"\"" || raw == "''" || raw == "{}";
}

// The text must be the one the part's offsets count in: the whole string for an outer part, the
// unquoted value for an inner one.
bool IsSecret(std::string_view text, const ConnectionPart& part) {
  return IsPasswordKey(part.key) && !IsEmptyValue(text.substr(part.valueBegin, part.valueEnd - part.valueBegin));
}

}  // namespace

ConnectionText ReadConnectionText(std::string_view text) {
  ConnectionText read = ReadFlat(text);
  // Nesting is read one level deep, as ReadFlat leaves inner empty.
  for (ConnectionPart& part : read.parts) {
    if (!EqualsIgnoringAsciiCase(part.key, "Extended Properties")) continue;
    // Its own faults do not make the outer string ill formed: it may be any text.
    part.inner = ReadFlat(part.value).parts;
    std::string_view raw = text.substr(part.valueBegin, part.valueEnd - part.valueBegin);
    const bool quoted = !raw.empty() && (raw.front() == '"' || raw.front() == '\'' || raw.front() == '{');
    // Past the opening mark the raw text must begin with the unquoted value: "a;b" does, but
    // "a""b" does not, since its value is a"b.
    part.innerMapsOntoText = quoted ? raw.substr(1).starts_with(part.value) : raw == part.value;
  }
  return read;
}

bool IsPasswordKey(std::string_view key) {
  key = Trim(key);
  constexpr std::string_view suffix = " password";
  // The suffix starts with a space, so "Database Password" matches and "DBPassword" does not.
  return EqualsIgnoringAsciiCase(key, "password") || EqualsIgnoringAsciiCase(key, "pwd") ||
         (key.size() > suffix.size() && EqualsIgnoringAsciiCase(key.substr(key.size() - suffix.size()), suffix));
}

bool HoldsPassword(const ConnectionText& text) {
  return std::any_of(text.parts.begin(), text.parts.end(), [](const ConnectionPart& part) {
    return (IsPasswordKey(part.key) && !IsEmptyValue(part.value)) ||
           std::any_of(part.inner.begin(), part.inner.end(), [](const ConnectionPart& inner) {
             return IsPasswordKey(inner.key) && !IsEmptyValue(inner.value);
           });
  });
}

std::string RedactPasswords(std::string_view text, const ConnectionText& read) {
  // The spans to replace, in order.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const ConnectionPart& part : read.parts) {
    if (IsSecret(text, part)) {
      spans.push_back({part.valueBegin, part.valueEnd});
      continue;
    }
    const std::string_view value = part.value;
    const bool innerSecret = std::any_of(part.inner.begin(), part.inner.end(), [&](const ConnectionPart& inner) {
      return IsSecret(value, inner);
    });
    if (!innerSecret) continue;
    if (!part.innerMapsOntoText) {
      spans.push_back({part.valueBegin, part.valueEnd});  // the whole value, as its bytes do not map
      continue;
    }
    // A raw span longer than the value means an opening mark to step over. In "DSN=a;PWD=b" with
    // its quotes, b is at offset 10 of the value and so at valueBegin + 11 of the text.
    const std::size_t base = part.valueBegin + (part.valueEnd - part.valueBegin > value.size() ? 1 : 0);
    for (const ConnectionPart& inner : part.inner) {
      if (IsSecret(value, inner)) spans.push_back({base + inner.valueBegin, base + inner.valueEnd});
    }
  }
  std::string out;
  // One forward pass is enough because the spans ascend without overlapping: parts are stored in
  // text order, and inner spans lie within their outer value.
  std::size_t copied = 0;
  for (const auto& [begin, end] : spans) {
    out.append(text.substr(copied, begin - copied));
    out.append("***");
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace zqx
