/*
 * Produces two reports on a settings file as lines of text: what is wrong or without effect in it,
 * and the value in force for each option. The check looks at the file in three ways in turn: raw
 * bytes for the encoding, parsed lines for structure and names, and an IniFile for the values as
 * the program reads them. The groups of checks append to one shared list, so the findings come in
 * the order of the calls. Valid names, defaults and ranges are taken from the key table.
 */
#include "options/ConfigReport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "options/ConfigFile.h"
#include "options/ConfigKeys.h"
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

std::string Lower(const std::string& text) { return AsciiLowered(text); }

// Letters to change, add or drop to turn a into b (letter case ignored).
std::size_t Distance(const std::string& a, const std::string& b) {
  const std::string x = Lower(a), y = Lower(b);
  // One row of the edit-distance table is enough: after round i, row[j] is the cost of turning the
  // first i letters of x into the first j letters of y. The start row is the cost from nothing, j
  // insertions. "tabel" against "table" ends at 2, two letters replaced.
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      // The old cell is overwritten next, yet the following column needs it as its diagonal.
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
  // Only distances below 3 count as close. "Mesage" is 1 from "Message" and is suggested; a name
  // three changes away leaves best empty and adds nothing. On a tie the earlier name stays,
  // because the test is strict.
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
  // At least one digit must follow: "com7" passes, "COM" and "COM1a" do not. The characters go in
  // as unsigned char because isdigit is undefined for most negative values.
  return key.size() > 3 && Lower(key.substr(0, 3)) == "com" &&
         std::all_of(key.begin() + 3, key.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool IsValidUtf8(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The top bits of the lead byte give the length: 0xE4 >> 4 is 14, a sequence of three. A
    // following byte in lead position, such as 0x80, fits no case and gives 0. The next line also
    // rejects a sequence cut off by the end of the text, before the loop could read past it.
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
const ConfigKey* ProgramKey(const std::string& name) {
  // The name alone decides, as a line before the first section has no section to compare. Where
  // sections share a key name the first row wins, so connect leads to [database] and not to
  // [central].
  for (const ConfigKey& key : ConfigKeys()) {
    if (key.type != KeyType::PortMap && Lower(key.name) == Lower(name)) return &key;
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
      if (const ConfigKey* key = ProgramKey(line.name)) {
        // When the same key is also read elsewhere, moving this line would only make a repeat, so
        // the message points to the line in force. Otherwise the default is in force and moving
        // the line helps.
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
      // The search runs backwards to find the nearest header above the line. One exists, since
      // firstSection is set by now.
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
  // Lengths matter only on lines that are read. A value of exactly kProfileValueMaxBytes still
  // fits.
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
  // Binary mode keeps the bytes as stored, which the encoding checks depend on. A file that cannot
  // be opened, for whatever reason, sets exists to false and gives an empty text.
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A stored connection string as it may be shown: passwords as ***.
std::string ShownConnectionString(const std::string& stored) {
  if (!IsProtectedValue(stored)) return RedactPasswords(stored);
  // The value is opened only to show the rest of it with its passwords masked. A failure becomes
  // part of the text, so one value of another user does not end the listing of the other keys.
  try {
    return RedactPasswords(UnprotectConnectionString(stored)) + "  (stored protected)";
  } catch (const std::exception&) {
    return "(stored protected; this user cannot open it: define it again)";
  }
}

// A value only another user's key opens (or whose key is gone) stops the
// bridge at its start: each is named with the key this user has.
void ProtectedValueFindings(const IniFile& ini, std::vector<std::string>& findings) {
  for (const ConfigKey& key : ConfigKeys()) {
    if (key.secret == KeySecret::None) continue;
    const std::string stored = ini.ReadString(key.section, key.name, "");
    if (!IsProtectedValue(stored)) continue;
    try {
      // The opened value is dropped; only whether the call throws matters here.
      OpenStoredValue(key, stored);
    } catch (const std::exception& error) {
      findings.push_back("[" + std::string(key.section) + "] " + key.name +
                         " is stored encrypted, and this user (" + CurrentUserName() +
                         ") cannot decrypt it with its key " + secret::KeyLocation() + ": " + error.what() +
                         " Set it as the user the bridge runs as: zqxlink config set " + key.section + "." +
                         key.name + " VALUE");
    }
  }
}

std::string MissingFileFinding(const std::string& iniPath) {
  return "There is no " + Utf8FromNarrowPath(iniPath) +
         ": every option is at its default (data source: an Access file with no path). "
         "Write one with `zqxlink config set`.";
}

void EncodingFindings(const std::string& iniPath, const std::string& text, std::vector<std::string>& findings) {
  // Plain ASCII is valid in both encodings and needs no finding, so narrow text is ruled out
  // first. Text valid in neither gets none either, because the advice to convert from UTF-8 would
  // not fit it.
  if (IsValidNarrow(text) || !IsValidUtf8(text)) return;
  const std::string shown = Utf8FromNarrowPath(iniPath);
  findings.push_back("The file is UTF-8 text, but the program reads it as Big5 (code page 950): "
                     "Chinese labels would reach the device as '?'. Convert it: iconv -f UTF-8 -t BIG5 " +
                     shown + " > ConFig.new && mv ConFig.new " + shown);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// A [Ports] line that names no port, or an address that does not parse.
void PortLineFindings(const ProfileLine& line, std::vector<std::string>& findings) {
  // The name is judged first, and a badly named line gets just that finding. A value that is not a
  // network address is accepted as it stands.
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
}

// Sections and keys the program does not read, each with the nearest name it does.
void UnknownNameFindings(const std::vector<ProfileLine>& lines, std::vector<std::string>& findings) {
  const std::vector<std::string> sectionNames = ConfigSections();
  bool inSection = false;
  for (const ProfileLine& line : lines) {
    const bool isSection = line.kind == ProfileLine::Kind::Section;
    inSection = inSection || isSection;
    if (!inSection) continue;  // keys before any section have their own finding
    const auto known = std::find_if(sectionNames.begin(), sectionNames.end(),
                                    [&](const std::string& s) { return Lower(s) == Lower(line.section); });
    if (known == sectionNames.end()) {
      // An unknown section is reported once, at its header, and its keys are passed over, as there
      // are no valid names to compare them with. A repeated header already has its finding from
      // StructureFindings.
      if (isSection && line.read) {
        findings.push_back("[" + Utf8(line.section) + "] is not a section the program reads" +
                           Nearest(line.section, sectionNames) + " (sections: " + Joined(sectionNames) + ")");
      }
      continue;
    }
    if (isSection) continue;
    std::vector<std::string> keyNames;
    bool isKey = false;
    bool isPortMap = false;
    for (const ConfigKey& key : ConfigKeys()) {
      // known points at the table's own spelling, so an exact comparison is enough even when the
      // file writes [MESSAGE].
      if (key.section != *known) continue;
      isPortMap = isPortMap || key.type == KeyType::PortMap;
      keyNames.push_back(key.name);
      isKey = isKey || Lower(key.name) == Lower(line.name);
    }
    if (isPortMap) {
      PortLineFindings(line, findings);
    } else if (!isKey) {
      findings.push_back("[" + *known + "] " + Utf8(line.name) + " is not a key the program reads" +
                         Nearest(line.name, keyNames));
    }
  }
}

// Numbers and flags written as something else read as their defaults.
void NotANumberFindings(const IniFile& ini, std::vector<std::string>& findings) {
  for (const ConfigKey& key : ConfigKeys()) {
    if (key.type != KeyType::Integer && key.type != KeyType::Flag) continue;
    const std::string value = ini.ReadString(key.section, key.name, "");
    // An empty value counts as not set and gets no finding. "comp=yes" does not parse, so the
    // message says that 0 is read and asks for 1 or 0.
    if (value.empty() || ParseProfileInteger(value)) continue;
    findings.push_back("[" + std::string(key.section) + "] " + key.name + "=" + Utf8(value) +
                       " is not a number, so the program reads " + key.DefaultShown() +
                       (key.type == KeyType::Flag ? ": write 1 for on, 0 for off" : ": write a whole number"));
  }
}

// The broker's and the status endpoint's addresses, and what TLS needs.
void ServiceAddressFindings(const IniFile& ini, std::vector<std::string>& findings) {
  const std::string mqtt = ReadKeyText(ini, Key::EventsMqtt);
  const std::string listen = ReadKeyText(ini, Key::StatusListen);
  // Each test has its own try, because the exception is the finding: a bad broker address must not
  // hide a bad status address. The parsed results are dropped.
  try {
    if (!mqtt.empty()) ParseHostPort(mqtt, "[events] mqtt");
  } catch (const std::exception& error) {
    findings.push_back(std::string(error.what()) + ": no events are sent");
  }
  // Declared outside the try, so that whatever was loaded before a failure is still there for the
  // TLS test below.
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
}

// Stored numbers the program brings to other values, each with its values.
void BroughtIntoRangeFindings(const IniFile& ini, std::vector<std::string>& findings) {
  const int kind = ReadKeyNumber(ini, Key::Kind);
  // A number that normalising changes is not used as stored: dbType=7 becomes 2 and is reported,
  // while 0 to 3 pass unchanged.
  if (NormaliseKind(kind) != kind) {
    findings.push_back("[database] dbType=" + std::to_string(kind) +
                       " names no data source, so the program uses 2 (Access file): use 0 (SQL Server) or "
                       "1 (ODBC, or any connection string) with connect, 2 (Access) or 3 (Excel) with dbfileName");
  }
  for (const ConfigKey& key : ConfigKeys()) {
    // The unit marks the rows that clamp to a range, and those have a normalise to call. dbType
    // and LineSpace have one but no range, so their findings are written separately. With a range
    // of 1 to 10, a stored 25 is reported as brought to 10.
    if (!key.range.unit) continue;
    const int stored = ReadKeyNumber(ini, key.id);
    const int used = key.normalise(stored);
    if (used == stored) continue;
    findings.push_back("[" + std::string(key.section) + "] " + key.name + "=" + std::to_string(stored) +
                       " is brought to " + std::to_string(used) + ": " + key.range.unit + " go from " +
                       std::to_string(key.range.min) + " to " + std::to_string(key.range.max));
  }
  if (ReadKeyFlag(ini, Key::OfflineEnabled) && !ReadKeyFlag(ini, Key::CompareEnabled)) {
    findings.push_back("[database] offline=1 keeps a copy of the compared table, but comparison is off (comp=0): "
                       "no copy is made");
  }
  const int spacing = ReadKeyNumber(ini, Key::LineSpacing);
  if (NormaliseLineSpacing(spacing) != spacing) {
    findings.push_back("[database] LineSpace=" + std::to_string(spacing) +
                       " selects no spacing (answers are single-spaced): use 0 or 1");
  }
}

// The key the chosen kind takes its data source from, and what comparison needs.
void DataSourceFindings(const IniFile& ini, std::vector<std::string>& findings) {
  // The kind is normalised first, so the checks follow the data source the program uses and not
  // the number in the file.
  const int kind = NormaliseKind(ReadKeyNumber(ini, Key::Kind));
  const std::string connect = ReadKeyText(ini, Key::DatabaseConnect);
  const std::string file = ReadKeyText(ini, Key::DatabaseFile);
  const ConfigKey& kindKey = KeyOf(Key::Kind);
  // Read as raw text, because ReadKeyNumber gives the default for a missing key and cannot tell it
  // from a stored 2.
  const std::string kindText = ini.ReadString(kindKey.section, kindKey.name, "").empty()
                                   ? "dbType is missing, so 2 (Access file) is used"
                                   : "dbType=" + std::to_string(kind);
  // The key of the other kind is mentioned only when it is filled, as a hint at a wrong dbType.
  // With connect set and neither dbType nor dbfileName, kind 2 applies, the file is empty, and the
  // message suggests dbType=1.
  if (TakesConnectionString(kind)) {
    if (connect.empty()) {
      findings.push_back("[database] " + kindText + ", which takes its data source from connect, and connect is empty" +
                         (file.empty() ? std::string() : "; dbfileName is used only with dbType 2 or 3"));
    }
  } else if (file.empty()) {
    findings.push_back("[database] " + kindText + ", which opens the file in dbfileName, and dbfileName is empty" +
                       (connect.empty() ? std::string()
                                        : "; connect is used only with dbType 0 or 1: add dbType=1"));
  }
  if (ReadKeyFlag(ini, Key::CompareEnabled)) {
    for (const Key id : {Key::CompareTable, Key::CompareField}) {
      if (ReadKeyText(ini, id).empty()) {
        findings.push_back(std::string("[database] comparison is on (comp=1) but ") + KeyOf(id).name +
                           " is empty: no scan can be found");
      }
    }
  }
}

// A key's value as `config show` prints it; isDefault tells whether the file lacks it.
std::string ShownValue(const IniFile& ini, const ConfigKey& key, bool& isDefault) {
  const std::string stored = ini.ReadString(key.section, key.name, "");
  if (key.type == KeyType::Text) {
    // A missing text key reads as its default; a present empty one as empty.
    const std::string missing = "\x01";
    // The marker comes back only when the key is missing. The text in stored cannot tell that,
    // since it is empty for a missing key and for an empty one.
    isDefault = ini.ReadString(key.section, key.name, missing) == missing;
    const std::string value = isDefault ? key.DefaultShown() : stored;
    if (key.secret == KeySecret::ConnectionString) return ShownConnectionString(value);
    // An empty password prints as empty, which shows that none is set; any other is masked, and
    // the note tells only how it is stored.
    if (key.secret == KeySecret::Password && !value.empty()) {
      return IsProtectedValue(value) ? "***  (stored protected)" : "***";
    }
    return value;
  }
  // For numbers, missing, empty and non-numeric all read as the default, so all three are marked
  // as default. The value printed is the normalised one, which can differ from the number in the
  // file.
  isDefault = !ParseProfileInteger(stored);
  const int read = ReadKeyNumber(ini, key.id);
  if (key.type == KeyType::Flag) return read != 0 ? "1" : "0";
  return std::to_string(key.normalise ? key.normalise(read) : read);
}

}  // namespace

std::vector<std::string> CheckConfigFile(const std::string& iniPath) {
  bool exists = false;
  const std::string text = ReadWhole(iniPath, exists);
  // Without a file there are no lines or values to judge, so this finding stands alone.
  if (!exists) return {MissingFileFinding(iniPath)};
  std::vector<std::string> findings;
  EncodingFindings(iniPath, text, findings);
  const std::vector<ProfileLine> lines = ReadProfileLines(iniPath);
  StructureFindings(lines, findings);
  UnknownNameFindings(lines, findings);
  const IniFile ini(iniPath);
  NotANumberFindings(ini, findings);
  ServiceAddressFindings(ini, findings);
  BroughtIntoRangeFindings(ini, findings);
  DataSourceFindings(ini, findings);
  ProtectedValueFindings(ini, findings);
  return findings;
}

std::vector<std::string> EffectiveSettings(const std::string& iniPath) {
  const IniFile ini(iniPath);
  std::vector<std::string> lines;
  for (const ConfigKey& key : ConfigKeys()) {
    if (key.type == KeyType::PortMap) continue;  // its entries follow the options
    bool isDefault = false;
    const std::string value = ShownValue(ini, key, isDefault);
    lines.push_back("[" + std::string(key.section) + "] " + key.name + " = " + Utf8(value) +
                    (isDefault ? "  (default)" : ""));
  }
  // The section is read whole, as the port numbers in it are not known beforehand. Names that are
  // not COM<number> are left out here and reported by CheckConfigFile.
  for (const auto& [key, device] : GetProfileSection(iniPath, "Ports")) {
    if (IsPortKey(key)) lines.push_back("[Ports] " + Utf8(key) + " = " + Utf8(device));
  }
  return lines;
}

}  // namespace zqx
