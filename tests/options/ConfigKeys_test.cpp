// The table of the settings file's keys: finding a key as the file names it,
// and the reference in docs/config.md, which must list every key of the
// table, in its section, with its default and the page it is set on.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "options/ConfigKeys.h"

namespace zqx {
namespace {

TEST(ConfigKeys, FindKeyMatchesNamesAsTheFileDoes) {
  const struct {
    const char* section;
    const char* name;
    const char* found;  // "section.name"; "": no key of the program
  } cases[] = {
      {"database", "connect", "database.connect"},
      {"DATABASE", "Connect", "database.connect"},
      {"central", "CONNECT", "central.connect"},
      {"message", "autoclose", "Message.AUTOClose"},
      {"database", "filedName1", "database.filedName1"},
      {"database", "fieldName1", ""},
      {"COM", "connect", ""},
      {"Ports", "COM7", ""},  // a port's entry, not an option
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const ConfigKey* key = FindKey(c.section, c.name);
    EXPECT_EQ(key ? std::string(key->section) + "." + key->name : "", c.found) << c.section << "." << c.name;
  }
}

// One row of the reference's key table, its cells without the bars.
using Row = std::vector<std::string>;

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string WithoutBackticks(std::string text) {
  std::erase(text, '`');
  return text;
}

Row Cells(const std::string& line) {
  Row cells;
  std::size_t start = 1;  // after the leading bar
  for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
    cells.push_back(Trimmed(line.substr(start, bar - start)));
  }
  return cells;
}

// The rows of the table that begins with "| Section | Key |".
std::vector<Row> ReferenceKeyRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<Row> rows;
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| Section | Key |", 0) == 0) {
      inTable = true;
    } else if (inTable && line.rfind("|", 0) != 0) {
      break;
    } else if (inTable && line.rfind("|---", 0) != 0) {
      rows.push_back(Cells(line));
    }
  }
  return rows;
}

// The page as the reference names it.
std::string PageName(SetOn setOn) {
  switch (setOn) {
    case SetOn::ConnectPage: return "連接";
    case SetOn::DatabasePage: return "資料庫";
    case SetOn::WritePage: return "寫入";
    case SetOn::ComparePage: return "比對";
    case SetOn::MessagePage: return "訊息";
    case SetOn::FileOnly: return "file only";
  }
  return {};
}

// The Default cell begins with what `config show` prints for a missing
// key: "empty" (or "none" for the port entries) for no text, otherwise the
// value, in backticks or not; words may follow.
bool DefaultAgrees(const ConfigKey& key, const std::string& cell) {
  const std::string shown = key.DefaultShown();
  if (shown.empty()) return cell.rfind("empty", 0) == 0 || cell.rfind("none", 0) == 0;
  const std::string plain = WithoutBackticks(cell);
  return plain.rfind(shown, 0) == 0 &&
         (plain.size() == shown.size() || plain[shown.size()] == ' ' || plain[shown.size()] == ':');
}

TEST(ConfigKeys, TheReferenceAgreesWithTheTable) {
  const std::string path = std::string(ZQX_SOURCE_DIR) + "/docs/config.md";
  const std::vector<Row> rows = ReferenceKeyRows(path);
  ASSERT_FALSE(rows.empty()) << "no table of keys (a line beginning \"| Section | Key |\") in " << path;

  std::map<std::pair<std::string, std::string>, Row> documented;
  for (const Row& row : rows) {
    ASSERT_EQ(row.size(), 6u) << "a row of six cells: Section, Key, What it sets, Values, Default, Set on: "
                              << row.at(0);
    const auto name = std::make_pair(WithoutBackticks(row[0]), WithoutBackticks(row[1]));
    EXPECT_TRUE(documented.emplace(name, row).second) << "[" << name.first << "] " << name.second << " twice";
  }
  for (const ConfigKey& key : ConfigKeys()) {
    const std::string shown = std::string("[") + key.section + "] " + key.name;
    const auto row = documented.find({key.section, key.name});
    if (row == documented.end()) {
      ADD_FAILURE() << shown << " is missing from " << path;
      continue;
    }
    EXPECT_TRUE(DefaultAgrees(key, row->second[4]))
        << shown << ": the reference says the default is '" << row->second[4] << "', the program reads '"
        << key.DefaultShown() << "'";
    EXPECT_EQ(row->second[5], PageName(key.setOn)) << shown << ": where it is set";
    if (key.type == KeyType::Flag) {
      EXPECT_EQ(row->second[3], "flag") << shown;
    }
    documented.erase(row);
  }
  for (const auto& [name, row] : documented) {
    ADD_FAILURE() << path << " lists [" << name.first << "] " << name.second << ", a key the program does not read";
  }
}

}  // namespace
}  // namespace zqx
