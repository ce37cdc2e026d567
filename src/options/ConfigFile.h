#pragma once
// The program's settings file, "ConFig.INI" in the program directory: which
// option lives under which section and key, how it is read at start and
// written back. Each function reads or writes the file at once, key by key,
// in the order given. Texts are narrow.

#include <string>

#include "platform/ProfileIni.h"
#include "platform/SecretStore.h"
#include "options/Settings.h"

namespace zqx {

inline constexpr const char* kConfigFileName = "ConFig.INI";

// The settings file's path in a program directory (with or without its trailing separator).
std::string ConfigFilePath(const std::string& programDirectory);

// "connect" and "WriteFILE" of section "database". A protected connection
// string is opened; a plain one is used as it is. When a protected one cannot
// be opened, the prefix is still loaded, ConnectionString is left empty and
// zqx::Error is thrown (its text never holds the secret).
void LoadConnectAndPrefix(const IniFile& ini, Settings& settings);

// "dbfileName" and "dbType" (default 2); a kind outside 0..3 becomes 2.
void LoadFileAndKind(const IniFile& ini, Settings& settings);

// The options of pages "比對", "寫入" and "訊息": "cmptable", "cmpfield",
// "comp", "compret1".."compret3", "input", "DateField", "cmpretfield1".."3",
// "LineSpace", "filedName1".."3" of "database", then "AUTO" and "AUTOClose"
// of "Message". Stored values are brought into their ranges.
void LoadGuardedGroup(const IniFile& ini, Settings& settings);

// The local copy's "offline" (default 0), "offlineMinutes" (15) and
// "offlineMaxAgeHours" (24) of "database", brought into their ranges. The
// program never writes them.
void LoadOfflineCopy(const IniFile& ini, Settings& settings);

// "COM" of section "COM", default "COM1" (an empty stored value stays
// empty), and "autoConnect" of the same section, default 0.
void LoadPortName(const IniFile& ini, Settings& settings);

// Writes every saved option, "COM" and "autoConnect" first and "AUTOClose" last; "connect"
// (only when the file does not hold that string already) and "WriteFILE"
// follow the other keys of "database". A connection string that cannot be
// stored throws zqx::Error before anything is written; otherwise the first
// write that fails throws zqx::Error and the keys after it are not written.
void SaveSettings(const IniFile& ini, const Settings& settings);

// The value "connect" holds for a connection string: protected for the
// current user when it holds a password, otherwise the string itself. Throws
// zqx::Error when it cannot be protected, or when the value is longer than the
// settings file reads back whole.
std::string StoredConnectionString(const std::string& narrow, SealFor sealFor = SealFor::ThisUser);

// Throws zqx::Error when a value for "connect" is longer than the settings
// file reads back whole.
void CheckConnectValueLength(const std::string& value);

// The immediate write of "connect", as StoredConnectionString gives it.
void SaveConnectionString(const IniFile& ini, const std::string& narrow, SealFor sealFor = SealFor::ThisUser);

// The immediate write of "COM".
void SavePortName(const IniFile& ini, const std::string& portName);

// The immediate write of "autoConnect".
void SaveAutoConnect(const IniFile& ini, bool on);

}  // namespace zqx
