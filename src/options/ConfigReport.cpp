#include "options/ConfigReport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "options/ConfigFile.h"
#include "options/EventsStatusSettings.h"
#include "options/NetAddress.h"
#include "options/Settings.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/NarrowPath.h"
#include "platform/ProfileIni.h"
#include "platform/SecretStore.h"
#include "platform/UserNames.h"

namespace zqx {
namespace {

enum class Type { Text, Integer, Boolean };

struct Key {
  const char* section;
  const char* name;
  Type type;
  const char* defaultText;
};

// Every key the program reads, in the order it reads them.
constexpr Key kKeys[] = {
    {"database", "connect", Type::Text, ""},       {"database", "WriteFILE", Type::Text, ""},
    {"database", "dbfileName", Type::Text, ""},    {"database", "dbType", Type::Integer, "2"},
    {"database", "cmptable", Type::Text, ""},      {"database", "cmpfield", Type::Text, ""},
    {"database", "comp", Type::Boolean, "0"},      {"database", "compret1", Type::Boolean, "0"},
    {"database", "compret2", Type::Boolean, "0"},  {"database", "compret3", Type::Boolean, "0"},
    {"database", "input", Type::Boolean, "0"},     {"database", "DateField", Type::Boolean, "0"},
    {"database", "cmpretfield1", Type::Text, ""},  {"database", "cmpretfield2", Type::Text, ""},
    {"database", "cmpretfield3", Type::Text, ""},  {"database", "LineSpace", Type::Integer, "0"},
    {"database", "filedName1", Type::Text, ""},    {"database", "filedName2", Type::Text, ""},
    {"database", "filedName3", Type::Text, ""},    {"Message", "AUTO", Type::Boolean, "1"},
    {"Message", "AUTOClose", Type::Integer, "2"},  {"COM", "COM", Type::Text, "COM1"},
    {"COM", "autoConnect", Type::Boolean, "0"},
    {"database", "offline", Type::Boolean, "0"},
    {"database", "offlineMinutes", Type::Integer, "15"},
    {"database", "offlineMaxAgeHours", Type::Integer, "24"},
    {"events", "mqtt", Type::Text, ""},            {"events", "topic", Type::Text, ""},
    {"events", "user", Type::Text, ""},            {"events", "password", Type::Text, ""},
    {"events", "tls", Type::Boolean, "0"},         {"events", "cafile", Type::Text, ""},
    {"status", "listen", Type::Text, ""},
    {"central", "connect", Type::Text, ""},
    {"central", "table", Type::Text, "zqx_scans"},
    {"central", "station", Type::Text, "(host:folder)"},
};
constexpr const char* kSections[] = {"database", "Message", "COM", "Ports", "events", "status", "central"};

std::string Lower(const std::string& text) { return AsciiLowered(text); }

// Letters to change, add or drop to turn a into b (letter case ignored).
std::size_t Distance(const std::string& a, const std::string& b) {
  const std::string x = Lower(a), y = Lower(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[y.size()];
}

// ", did you mean X?" for the nearest of the names when it is close.
template <typename Names>
std::string Nearest(const std::string& typed, const Names& names) {
  std::string best;
  std::size_t bestDistance = 3;
  for (const std::string& name : names) {
    const std::size_t distance = Distance(typed, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best.empty() ? std::string() : "; did you mean " + best + "?";
}

bool IsPortKey(const std::string& key) {
  return key.size() > 3 && Lower(key.substr(0, 3)) == "com" &&
         std::all_of(key.begin() + 3, key.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool IsValidUtf8(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Narrow text that converts to UTF-16 and back unchanged holds only
// characters of the narrow code page.
bool IsValidNarrow(const std::string& bytes) {
  return codepage::Utf16ToNarrow(codepage::NarrowToUtf16(bytes)) == bytes;
}

std::string Utf8(const std::string& narrow) { return codepage::NarrowToUtf8(narrow); }

std::string LineName(std::size_t number) { return "Line " + std::to_string(number) + ": "; }

// The section a key of the program belongs in; nothing for other names.
const Key* ProgramKey(const std::string& name) {
  for (const Key& key : kKeys) {
    if (Lower(key.name) == Lower(name)) return &key;
  }
  return nullptr;
}

// Lines that reads never reach, each with the line the program reads in
// their place; and values longer than a read gives back.
void StructureFindings(const std::vector<ProfileLine>& lines, std::vector<std::string>& findings) {
  std::size_t firstSection = 0;  // line number; 0 while none
  for (const ProfileLine& line : lines) {
    if (line.kind == ProfileLine::Kind::Section && firstSection == 0) firstSection = line.number;
    if (line.read) continue;
    if (line.kind == ProfileLine::Kind::Section) {
      const auto first = std::find_if(lines.begin(), lines.end(), [&](const ProfileLine& other) {
        return other.kind == ProfileLine::Kind::Section && other.read && Lower(other.section) == Lower(line.section);
      });
      findings.push_back(LineName(line.number) + "[" + Utf8(line.section) + "] repeats the section of line " +
                         std::to_string(first->number) +
                         ", and the program reads only that one: the keys under line " +
                         std::to_string(line.number) + " are never read; move them into the section of line " +
                         std::to_string(first->number));
    } else if (firstSection == 0) {
      // Before any section: the program never looks there.
      std::string instead;
      if (const Key* key = ProgramKey(line.name)) {
        const auto read = std::find_if(lines.begin(), lines.end(), [&](const ProfileLine& other) {
          return other.kind == ProfileLine::Kind::Key && other.read && Lower(other.section) == Lower(key->section) &&
                 Lower(other.name) == Lower(key->name);
        });
        instead = read != lines.end()
                      ? "; the program reads [" + std::string(key->section) + "] " + key->name + " from line " +
                            std::to_string(read->number) + " instead"
                      : "; the program reads its default instead: move the line under [" +
                            std::string(key->section) + "]";
      }
      findings.push_back(LineName(line.number) + Utf8(line.name) +
                         " stands before the first section, so the program never reads it" + instead);
    } else {
      const auto section = std::find_if(lines.rbegin(), lines.rend(), [&](const ProfileLine& other) {
        return other.kind == ProfileLine::Kind::Section && other.number < line.number;
      });
      if (!section->read) continue;  // the repeated section's own finding covers it
      const auto first = std::find_if(lines.begin(), lines.end(), [&](const ProfileLine& other) {
        return other.kind == ProfileLine::Kind::Key && other.read && Lower(other.section) == Lower(line.section) &&
               Lower(other.name) == Lower(line.name);
      });
      findings.push_back(LineName(line.number) + "[" + Utf8(line.section) + "] " + Utf8(line.name) +
                         " repeats the key of line " + std::to_string(first->number) +
                         ", and the program reads only that one: remove one of the two");
    }
  }
  for (const ProfileLine& line : lines) {
    if (line.kind != ProfileLine::Kind::Key || !line.read || line.value.size() <= kProfileValueMaxBytes) continue;
    findings.push_back(LineName(line.number) + "[" + Utf8(line.section) + "] " + Utf8(line.name) + " is " +
                       std::to_string(line.value.size()) + " bytes long, but the program reads at most " +
                       std::to_string(kProfileValueMaxBytes) + " bytes of a value and cuts the rest: shorten it");
  }
}

// Kinds 0 (SQL Server) and 1 (ODBC) take a connection string; 2 and 3 a file.
bool TakesConnectionString(int kind) { return kind == 0 || kind == 1; }

std::string ReadWhole(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A stored connection string as it may be shown: passwords as ***.
std::string ShownConnectionString(const std::string& stored) {
  if (!IsProtectedValue(stored)) return RedactPasswords(stored);
  try {
    return RedactPasswords(UnprotectConnectionString(stored)) + "  (stored protected)";
  } catch (const std::exception&) {
    return "(stored protected; this user cannot open it: define it again)";
  }
}

// The values kept encrypted with the key of the user who saved them.
constexpr struct {
  const char* section;
  const char* name;
  bool connectionString;  // otherwise a password of its own
} kProtectedKeys[] = {{"database", "connect", true}, {"events", "password", false}, {"central", "connect", true}};

// A value only another user's key opens (or whose key is gone) stops the
// bridge at its start: each is named with the key this user has.
void ProtectedValueFindings(const IniFile& ini, std::vector<std::string>& findings) {
  for (const auto& key : kProtectedKeys) {
    const std::string stored = ini.ReadString(key.section, key.name, "");
    if (!IsProtectedValue(stored)) continue;
    try {
      key.connectionString ? UnprotectConnectionString(stored) : UnprotectSecret(stored);
    } catch (const std::exception& error) {
      findings.push_back("[" + std::string(key.section) + "] " + key.name +
                         " is stored encrypted, and this user (" + CurrentUserName() +
                         ") cannot decrypt it with its key " + secret::KeyLocation() + ": " + error.what() +
                         " Set it as the user the bridge runs as: zqxlink config set " + key.section + "." +
                         key.name + " VALUE");
    }
  }
}

}  // namespace

std::vector<std::string> CheckConfigFile(const std::string& iniPath) {
  std::vector<std::string> findings;
  bool exists = false;
  const std::string text = ReadWhole(iniPath, exists);
  if (!exists) {
    findings.push_back("There is no " + Utf8FromNarrowPath(iniPath) +
                       ": every option is at its default (data source: an Access file with no path). "
                       "Write one with `zqxlink config set`.");
    return findings;
  }

  if (!IsValidNarrow(text) && IsValidUtf8(text)) {
    const std::string shown = Utf8FromNarrowPath(iniPath);
    findings.push_back("The file is UTF-8 text, but the program reads it as Big5 (code page 950): "
                       "Chinese labels would reach the device as '?'. Convert it: iconv -f UTF-8 -t BIG5 " +
                       shown + " > ConFig.new && mv ConFig.new " + shown);
  }

  const std::vector<ProfileLine> lines = ReadProfileLines(iniPath);
  StructureFindings(lines, findings);

  std::vector<std::string> sectionNames(std::begin(kSections), std::end(kSections));
  bool inSection = false;
  for (const ProfileLine& line : lines) {
    const bool isSection = line.kind == ProfileLine::Kind::Section;
    inSection = inSection || isSection;
    if (!inSection) continue;  // keys before any section have their own finding
    const auto known = std::find_if(std::begin(kSections), std::end(kSections),
                                    [&](const char* s) { return Lower(s) == Lower(line.section); });
    if (known == std::end(kSections)) {
      if (isSection && line.read) {
        findings.push_back("[" + Utf8(line.section) + "] is not a section the program reads" +
                           Nearest(line.section, sectionNames) +
                           " (sections: database, Message, COM, Ports, events, status, central)");
      }
      continue;
    }
    if (isSection) continue;
    if (Lower(*known) == "ports") {
      if (!IsPortKey(line.name)) {
        findings.push_back("[Ports] " + Utf8(line.name) + " is not a port: keys there are COM<number>, "
                           "e.g. COM7=/dev/serial/by-id/usb-... or COM7=rfc2217://192.168.1.20:4001");
      } else if (IsNetworkAddress(line.value)) {
        std::string error;
        if (!ParseNetAddress(line.value, error)) {
          findings.push_back("[Ports] " + Utf8(line.name) + "=" + Utf8(line.value) + ": " + error +
                             ", e.g. tcp://192.168.1.20:4001, rfc2217://192.168.1.20:4001 or listen://5000");
        }
      }
      continue;
    }
    std::vector<std::string> keyNames;
    bool isKey = false;
    for (const Key& key : kKeys) {
      if (Lower(key.section) != Lower(*known)) continue;
      keyNames.push_back(key.name);
      isKey = isKey || Lower(key.name) == Lower(line.name);
    }
    if (!isKey) {
      findings.push_back("[" + std::string(*known) + "] " + Utf8(line.name) +
                         " is not a key the program reads" + Nearest(line.name, keyNames));
    }
  }

  const IniFile ini(iniPath);
  for (const Key& key : kKeys) {
    if (key.type == Type::Text) continue;
    const std::string value = ini.ReadString(key.section, key.name, "");
    if (value.empty() || ParseProfileInteger(value)) continue;
    findings.push_back("[" + std::string(key.section) + "] " + key.name + "=" + Utf8(value) +
                       " is not a number, so the program reads " + key.defaultText +
                       (key.type == Type::Boolean ? ": write 1 for on, 0 for off" : ": write a whole number"));
  }

  const std::string mqtt = ini.ReadString("events", "mqtt", "");
  const std::string listen = ini.ReadString("status", "listen", "");
  try {
    if (!mqtt.empty()) ParseHostPort(mqtt, "[events] mqtt");
  } catch (const std::exception& error) {
    findings.push_back(std::string(error.what()) + ": no events are sent");
  }
  EventsSettings events;
  try {
    LoadEventsSettings(ini, events);
  } catch (const std::exception&) {
    // A password this user cannot open does not change what TLS needs.
  }
  try {
    if (!mqtt.empty()) CheckEventsTls(events);
  } catch (const std::exception& error) {
    findings.push_back(std::string(error.what()) + ": no events are sent");
  }
  try {
    if (!listen.empty()) StatusListenAddress(listen);
  } catch (const std::exception& error) {
    findings.push_back(std::string(error.what()) + ": the status endpoint stays off");
  }

  const int kind = ini.ReadInteger("database", "dbType", 2);
  const int seconds = ini.ReadInteger("Message", "AUTOClose", 2);
  const int spacing = ini.ReadInteger("database", "LineSpace", 0);
  if (NormaliseKind(kind) != kind) {
    findings.push_back("[database] dbType=" + std::to_string(kind) +
                       " names no data source, so the program uses 2 (Access file): use 0 (SQL Server) or "
                       "1 (ODBC, or any connection string) with connect, 2 (Access) or 3 (Excel) with dbfileName");
  }
  if (ClampAutoCloseSeconds(seconds) != seconds) {
    findings.push_back("[Message] AUTOClose=" + std::to_string(seconds) + " is brought to " +
                       std::to_string(ClampAutoCloseSeconds(seconds)) + ": seconds go from 1 to 10");
  }
  const int copyMinutes = ini.ReadInteger("database", "offlineMinutes", 15);
  const int copyHours = ini.ReadInteger("database", "offlineMaxAgeHours", 24);
  if (ClampOfflineMinutes(copyMinutes) != copyMinutes) {
    findings.push_back("[database] offlineMinutes=" + std::to_string(copyMinutes) + " is brought to " +
                       std::to_string(ClampOfflineMinutes(copyMinutes)) + ": minutes go from 1 to 1440");
  }
  if (ClampOfflineMaxAgeHours(copyHours) != copyHours) {
    findings.push_back("[database] offlineMaxAgeHours=" + std::to_string(copyHours) + " is brought to " +
                       std::to_string(ClampOfflineMaxAgeHours(copyHours)) + ": hours go from 1 to 8760");
  }
  if (ini.ReadBool("database", "offline", false) && !ini.ReadBool("database", "comp", false)) {
    findings.push_back("[database] offline=1 keeps a copy of the compared table, but comparison is off (comp=0): "
                       "no copy is made");
  }
  if (NormaliseLineSpacing(spacing) != spacing) {
    findings.push_back("[database] LineSpace=" + std::to_string(spacing) +
                       " selects no spacing (answers are single-spaced): use 0 or 1");
  }

  const std::string connect = ini.ReadString("database", "connect", "");
  const std::string file = ini.ReadString("database", "dbfileName", "");
  const std::string kindText = ini.ReadString("database", "dbType", "").empty()
                                   ? "dbType is missing, so 2 (Access file) is used"
                                   : "dbType=" + std::to_string(NormaliseKind(kind));
  if (TakesConnectionString(NormaliseKind(kind))) {
    if (connect.empty()) {
      findings.push_back("[database] " + kindText + ", which takes its data source from connect, and connect is empty" +
                         (file.empty() ? std::string() : "; dbfileName is used only with dbType 2 or 3"));
    }
  } else if (file.empty()) {
    findings.push_back("[database] " + kindText + ", which opens the file in dbfileName, and dbfileName is empty" +
                       (connect.empty() ? std::string()
                                        : "; connect is used only with dbType 0 or 1: add dbType=1"));
  }
  if (ini.ReadBool("database", "comp", false)) {
    for (const char* key : {"cmptable", "cmpfield"}) {
      if (ini.ReadString("database", key, "").empty()) {
        findings.push_back(std::string("[database] comparison is on (comp=1) but ") + key +
                           " is empty: no scan can be found");
      }
    }
  }
  ProtectedValueFindings(ini, findings);
  return findings;
}

std::vector<std::string> EffectiveSettings(const std::string& iniPath) {
  const IniFile ini(iniPath);
  std::vector<std::string> lines;
  for (const Key& key : kKeys) {
    const std::string stored = ini.ReadString(key.section, key.name, "");
    std::string value;
    bool isDefault = false;
    if (key.type == Type::Text) {
      // A missing text key reads as its default; a present empty one as empty.
      const std::string missing = "\x01";
      isDefault = ini.ReadString(key.section, key.name, missing) == missing;
      value = isDefault ? key.defaultText : stored;
      value = std::string(key.name) == "connect" ? ShownConnectionString(value) : value;
      if (std::string(key.section) == "events" && std::string(key.name) == "password" && !value.empty()) {
        value = IsProtectedValue(value) ? "***  (stored protected)" : "***";
      }
    } else {
      isDefault = !ParseProfileInteger(stored);
      const int read = ini.ReadInteger(key.section, key.name, std::stoi(key.defaultText));
      int effective = read;
      const std::string name = key.name;
      if (name == "dbType") effective = NormaliseKind(read);
      if (name == "AUTOClose") effective = ClampAutoCloseSeconds(read);
      if (name == "LineSpace") effective = NormaliseLineSpacing(read);
      if (name == "offlineMinutes") effective = ClampOfflineMinutes(read);
      if (name == "offlineMaxAgeHours") effective = ClampOfflineMaxAgeHours(read);
      if (key.type == Type::Boolean) effective = read != 0 ? 1 : 0;
      value = std::to_string(effective);
    }
    lines.push_back("[" + std::string(key.section) + "] " + key.name + " = " + Utf8(value) +
                    (isDefault ? "  (default)" : ""));
  }
  for (const auto& [key, device] : GetProfileSection(iniPath, "Ports")) {
    if (IsPortKey(key)) lines.push_back("[Ports] " + Utf8(key) + " = " + Utf8(device));
  }
  return lines;
}

}  // namespace zqx
