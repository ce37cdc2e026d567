#pragma once
// The program's settings file, "ConFig.INI" in the program directory: how
// the keys of ConfigKeys are read into Settings at start and written back.
// Each function reads or writes the file at once, key by key, in the order
// given. Texts are narrow.

#include <string>

#include "platform/ProfileIni.h"
#include "platform/SecretStore.h"
#include "options/ConfigKeys.h"
#include "options/Settings.h"

namespace zqx {

inline constexpr const char* kConfigFileName = "ConFig.INI";

// The settings file's path in a program directory (with or without its trailing separator).
std::string ConfigFilePath(const std::string& programDirectory);

// The start-up reads the file in steps; each loads the keys of its step in
// ConfigKeys (ReadAt), with their defaults, and brings stored numbers into
// their values.

// The connection string and the data file's prefix. A protected connection
// string is opened; a plain one is used as it is. When a protected one cannot
// be opened, the prefix is still loaded, ConnectionString is left empty and
// zqx::Error is thrown (its text never holds the secret).
void LoadConnectAndPrefix(const IniFile& ini, Settings& settings);

// The data file's path and the data-source kind (one outside 0..3 becomes 2).
void LoadFileAndKind(const IniFile& ini, Settings& settings);

// The options of pages "比對", "寫入" and "訊息".
void LoadGuardedGroup(const IniFile& ini, Settings& settings);

// The local copy's options, set in the file only; the program never writes them.
void LoadOfflineCopy(const IniFile& ini, Settings& settings);

// The port (an empty stored value stays empty) and whether to connect at start.
void LoadPortName(const IniFile& ini, Settings& settings);

// Writes every key with a place in the save at quit (ConfigKeys' savedAt),
// in that order: "COM" and "autoConnect" first, "AUTOClose" last. A
// protected value ("connect") is written only when the file does not hold
// that string already. A value that cannot be stored throws zqx::Error
// before anything is written; otherwise the first write that fails throws
// zqx::Error and the keys after it are not written.
void SaveSettings(const IniFile& ini, const Settings& settings);

// The form a value of a protected key takes in the file: a connection string
// as StoredConnectionString gives it, a password always sealed.
std::string StoredProtectedValue(const ConfigKey& key, const std::string& narrow, SealFor sealFor);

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
