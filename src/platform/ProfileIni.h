#pragma once
// Our own profile-string functions for initialisation files, with the
// semantics of the classic Windows ones: case-insensitive section and key
// names, spaces around names and values ignored, a value in a pair of single
// or double quotes read without them, values read back with at most 2047
// bytes, a write that changes one line and keeps every other byte, the file
// created by the first write. Every call reads or writes the file at once;
// nothing is cached and the file is not held open. Texts are narrow.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zqx {

inline constexpr std::size_t kProfileValueMaxBytes = 2047;

// The value of key in section, or defaultValue when the file, section or key is missing.
std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view defaultValue);

// One meaningful line of an initialisation file: a section header or a key.
struct ProfileLine {
  enum class Kind { Section, Key };
  Kind kind;
  std::size_t number;   // 1 for the file's first line
  std::string section;  // the section's name; for a key, the section it stands in
                        // (empty before the first section)
  std::string name;     // a key's name
  std::string value;    // a key's value as read, before the cut at kProfileValueMaxBytes
  // Whether reads ever reach this line: only the first section of a name
  // counts, only the first key of a name in it, and no key before the first section.
  bool read;
};

// The sections and keys of the file in their order, in one read; none when
// the file is missing.
std::vector<ProfileLine> ReadProfileLines(const std::string& path);

// Every key that reads of section reach, in file order, with its value as
// GetProfileString gives it; one read of the file.
std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& path,
                                                                   std::string_view section);

// Sets key in section to value (adding the key at the end of its section, and
// the section at the end of the file, when missing). Throws zqx::Error
// "Unable to write to <path>" when the file or its folder refuses the write.
// The key's line is written as name=value, the name as the file already
// spells it, without blanks around the value; every other byte is kept.
// The file is never left truncated or half-written.
void WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// A stored integer as the typed reads take it: decimal with an optional
// sign, or hexadecimal after "0x", "0X" or "$"; the whole value must be the
// number and fit an int. Nothing for any other text.
std::optional<int> ParseProfileInteger(std::string_view value);

// The settings-file object: a path and typed access through the functions above.
class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}
  const std::string& FileName() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "0x", "0X" or "$"; an empty or non-numeric value gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // True for any integer other than 0; an empty or non-numeric value gives the default.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value) const;
  void WriteInteger(std::string_view section, std::string_view key, int value) const;  // decimal
  void WriteBool(std::string_view section, std::string_view key, bool value) const;    // 1 or 0

 private:
  std::string path_;
};

}  // namespace zqx
