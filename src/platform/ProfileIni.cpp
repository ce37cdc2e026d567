#include "platform/ProfileIni.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/NarrowPath.h"
#include "platform/DurableFile.h"

// File layout as read here:
// - lines end with CR LF, LF or a lone CR;
// - a line whose first non-blank byte is '[' and that holds a ']' opens a
//   section named by the text between the '[' and the last ']';
// - a line whose first non-blank byte is ';' is a comment;
// - any other line holding '=' is a key: the name before the first '=', the
//   value after it; keys before the first section belong to none;
// - every other line is kept but has no meaning.
// A section name may occur more than once. Only the first section of that
// name counts, as for the system's own profile functions: a key is looked for
// there, its first occurrence counts for reading and for replacing, and a
// missing key is added there. Keys of a repeated section are never seen.
// Reads and writes therefore always agree on the one line a key has.

namespace zqx {
namespace {

struct Line {
  std::size_t begin;  // first byte of the line
  std::size_t end;    // end of its text, before the line end
  std::size_t next;   // first byte after the line end
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.push_back({pos, text.size(), text.size()});
      break;
    }
    std::size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}


enum class LineKind { Blank, Comment, Section, Key, Other };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;       // section or key name, trimmed
  std::size_t valueBegin = 0;  // key: offset of the value's first non-blank byte, or line end
};

ParsedLine ParseLine(std::string_view text, const Line& line) {
  std::string_view content = text.substr(line.begin, line.end - line.begin);
  std::string_view trimmed = Trim(content);
  ParsedLine parsed;
  if (trimmed.empty()) {
    parsed.kind = LineKind::Blank;
  } else if (trimmed.front() == ';') {
    parsed.kind = LineKind::Comment;
  } else if (trimmed.front() == '[' && trimmed.rfind(']') != std::string_view::npos) {
    // The last ']' closes the name: a Big5 character may have ']' as its second byte.
    parsed.kind = LineKind::Section;
    parsed.name = Trim(trimmed.substr(1, trimmed.rfind(']') - 1));
  } else if (std::size_t equals = content.find('='); equals != std::string_view::npos) {
    parsed.kind = LineKind::Key;
    parsed.name = Trim(content.substr(0, equals));
    std::size_t value = equals + 1;
    while (value < content.size() && IsBlank(content[value])) ++value;
    parsed.valueBegin = line.begin + value;
  }
  return parsed;
}

// Where a key is in a file, or where it would go.
struct KeyPlace {
  bool sectionFound = false;
  std::size_t lastContentLine = 0;  // of the first matching section: its header or last
                                    // line that is neither blank nor a comment
  std::optional<std::size_t> keyLine;
  std::string_view keyName;    // of keyLine, as the file writes it
  std::size_t valueBegin = 0;  // of keyLine
};

KeyPlace FindKey(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                 std::string_view key) {
  KeyPlace place;
  bool inFirst = false;  // inside the first section of that name
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ParsedLine parsed = ParseLine(text, lines[i]);
    switch (parsed.kind) {
      case LineKind::Section:
        inFirst = !place.sectionFound && EqualsIgnoringAsciiCase(parsed.name, section);
        if (inFirst) {
          place.sectionFound = true;
          place.lastContentLine = i;
        }
        break;
      case LineKind::Key:
        if (inFirst && EqualsIgnoringAsciiCase(parsed.name, key)) {
          place.keyLine = i;
          place.keyName = parsed.name;
          place.valueBegin = parsed.valueBegin;
          return place;
        }
        if (inFirst) place.lastContentLine = i;
        break;
      case LineKind::Other:
        if (inFirst) place.lastContentLine = i;
        break;
      case LineKind::Blank:
      case LineKind::Comment:
        break;
    }
  }
  return place;
}

// The file's own line end (the first one it holds), or CR LF.
std::string_view LineEndOf(std::string_view text) {
  std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) return "\r\n";
  if (text[end] == '\n') return "\n";
  return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
}

bool EndsWithLineEnd(std::string_view text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

// A key's value as a read gives it, before the cut: blanks around it
// dropped, and a pair of enclosing quotes.
std::string_view WholeValue(std::string_view text, const Line& line, std::size_t valueBegin) {
  std::string_view value = Trim(text.substr(valueBegin, line.end - valueBegin));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A name that a read can find again after the write: no line break, and
// nothing that would make the line mean something else.
bool IsValidSectionName(std::string_view name) { return !name.empty() && !HasLineBreak(name); }

bool IsValidKeyName(std::string_view name) {
  return !name.empty() && !HasLineBreak(name) && name.find('=') == std::string_view::npos &&
         name.front() != ';' && name.front() != '[';
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(PathFromNarrow(path), error);
  return error ? path : NarrowFromPath(absolute);
}

// The file's new content with key set to value.
std::string WithValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  const std::vector<Line> lines = SplitLines(text);
  const KeyPlace place = FindKey(text, lines, section, key);
  const std::string_view lineEnd = LineEndOf(text);
  std::string out;
  out.reserve(text.size() + section.size() + key.size() + value.size() + 8);

  if (place.keyLine) {
    // The whole line becomes name=value: blanks the old line held around the
    // name or the value would otherwise stay for good.
    const Line& line = lines[*place.keyLine];
    out.append(text.substr(0, line.begin));
    out.append(place.keyName).append("=").append(value);
    out.append(text.substr(line.end));
    return out;
  }
  if (place.sectionFound) {
    const Line& line = lines[place.lastContentLine];
    out.append(text.substr(0, line.next));
    if (line.next == line.end) out.append(lineEnd);  // that line was the last and had no line end
    out.append(key).append("=").append(value).append(lineEnd);
    out.append(text.substr(line.next));
    return out;
  }
  out.append(text);
  if (!text.empty() && !EndsWithLineEnd(text)) out.append(lineEnd);
  out.append("[").append(section).append("]").append(lineEnd);
  out.append(key).append("=").append(value).append(lineEnd);
  return out;
}

}  // namespace

// Decimal with an optional sign, or hexadecimal after "0x", "0X" or "$"; the
// whole value must be the number and fit an int.
std::optional<int> ParseProfileInteger(std::string_view s) {
  int base = 10;
  bool minusAllowed = true;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
    minusAllowed = false;
  } else if (s.size() > 1 && s[0] == '$') {
    s.remove_prefix(1);
    base = 16;
    minusAllowed = false;
  } else if (s.size() > 1 && s[0] == '+') {
    s.remove_prefix(1);
    minusAllowed = false;
  }
  if (s.empty() || (s[0] == '-' && !minusAllowed)) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view defaultValue) {
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return std::string(defaultValue);
  const std::vector<Line> lines = SplitLines(*text);
  const KeyPlace place = FindKey(*text, lines, Trim(section), Trim(key));
  if (!place.keyLine) return std::string(defaultValue);

  // Cut without leaving half of a double-byte character at the end.
  return codepage::CutNarrow(WholeValue(*text, lines[*place.keyLine], place.valueBegin),
                             kProfileValueMaxBytes);
}

std::vector<ProfileLine> ReadProfileLines(const std::string& path) {
  std::vector<ProfileLine> out;
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return out;
  const std::vector<Line> lines = SplitLines(*text);
  // Folded section names seen, and folded "section\nkey" pairs seen in the
  // first section of each name: what a read finds first.
  std::unordered_set<std::string> sections;
  std::unordered_set<std::string> keys;
  std::string section;
  bool sectionRead = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(*text, lines[i]);
    if (parsed.kind == LineKind::Section) {
      section = std::string(parsed.name);
      sectionRead = sections.insert(AsciiLowered(section)).second;
      out.push_back({ProfileLine::Kind::Section, i + 1, section, {}, {}, sectionRead});
    } else if (parsed.kind == LineKind::Key) {
      const bool read = sectionRead && keys.insert(AsciiLowered(section) + "\n" + AsciiLowered(parsed.name)).second;
      out.push_back({ProfileLine::Kind::Key, i + 1, section, std::string(parsed.name),
                     std::string(WholeValue(*text, lines[i], parsed.valueBegin)), read});
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& path,
                                                                   std::string_view section) {
  std::vector<std::pair<std::string, std::string>> entries;
  section = Trim(section);
  for (ProfileLine& line : ReadProfileLines(path)) {
    if (line.kind != ProfileLine::Kind::Key || !line.read || !EqualsIgnoringAsciiCase(line.section, section)) continue;
    entries.emplace_back(std::move(line.name), codepage::CutNarrow(line.value, kProfileValueMaxBytes));
  }
  return entries;
}

void WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  value = Trim(value);  // a read drops them anyway
  // Named in a message: UTF-8.
  const std::string fullPath = Utf8FromNarrowPath(AbsolutePath(path));
  if (!IsValidSectionName(section) || !IsValidKeyName(key)) {
    throw Error("Unable to write to " + fullPath + ": invalid section or key name");
  }
  // A line break would end the line early and turn the rest into lines of their own.
  if (HasLineBreak(value)) {
    throw Error(MessageId::SettingsValueLineBreak, {fullPath, key});
  }
  const Error refused(MessageId::SettingsUnwritable, {fullPath});

  std::error_code error;
  const bool exists = std::filesystem::exists(PathFromNarrow(path), error);
  if (error) throw refused;
  std::string old;
  if (exists) {
    std::optional<std::string> text = ReadWholeFile(path);
    if (!text) throw refused;  // what we cannot read we cannot keep
    old = std::move(*text);
  }
  const std::string updated = WithValue(old, section, key, value);
  if (exists && updated == old) {
    // Nothing to change, but a file that refuses writes is still reported.
    if (!durable::MayReplace(path)) throw refused;
    return;
  }
  if (!durable::MayReplace(path)) throw refused;
  try {
    durable::ReplaceWhole(path, updated, durable::Links::Follow);
  } catch (const Error&) {
    throw refused;
  }
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  return GetProfileString(path_, section, key, defaultValue);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  return ParseProfileInteger(ReadString(section, key, "")).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  std::optional<int> value = ParseProfileInteger(ReadString(section, key, ""));
  return value ? *value != 0 : defaultValue;
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) const {
  WriteProfileString(path_, section, key, value);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) const {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) const {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace zqx
