#include "options/ConfigFile.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "options/ConfigKeys.h"
#include "platform/Error.h"
#include "platform/SecretStore.h"

namespace zqx {
namespace {

// True when the file does not hold this value of a protected key yet. A
// stored value this user cannot open is kept while the field holds none.
bool ProtectedValueChanged(const IniFile& ini, const ConfigKey& key, const std::string& narrow) {
  const std::string stored = ini.ReadString(key.section, key.name, "");
  try {
    return OpenStoredValue(key, stored) != narrow;
  } catch (const std::exception&) {
    return !narrow.empty();
  }
}

// Reads every key of one start-up step into its field, in the table's
// order. A protected value this user cannot open leaves its field empty and
// the other keys are read all the same; then the first such error is thrown.
void LoadStep(const IniFile& ini, Settings& settings, ReadAt step) {
  std::exception_ptr unopened;
  for (const ConfigKey& key : ConfigKeys()) {
    if (key.readAt != step || !key.field) continue;
    const SettingsField field = key.field(settings);
    if (std::string* const* text = std::get_if<std::string*>(&field)) {
      if (key.secret == KeySecret::None) {
        **text = ReadKeyText(ini, key.id);
        continue;
      }
      const std::string stored = ReadKeyText(ini, key.id);
      (*text)->clear();
      try {
        **text = OpenStoredValue(key, stored);
      } catch (const std::exception&) {
        if (!unopened) unopened = std::current_exception();
      }
    } else if (bool* const* flag = std::get_if<bool*>(&field)) {
      **flag = ReadKeyFlag(ini, key.id);
    } else if (int* const* number = std::get_if<int*>(&field)) {
      **number = ReadKeyNormalised(ini, key.id);
    }
  }
  if (unopened) std::rethrow_exception(unopened);
}

// The keys the save at quit writes, in its order.
std::vector<const ConfigKey*> SavedKeys() {
  std::vector<const ConfigKey*> saved;
  for (const ConfigKey& key : ConfigKeys()) {
    if (key.savedAt > 0) saved.push_back(&key);
  }
  std::sort(saved.begin(), saved.end(), [](const ConfigKey* a, const ConfigKey* b) { return a->savedAt < b->savedAt; });
  return saved;
}

// The text the save at quit writes for a key; nothing for a protected value
// the file holds already: sealed again, it would change its stored form at
// every save.
std::optional<std::string> SavedForm(const IniFile& ini, const ConfigKey& key, Settings& settings) {
  const SettingsField field = key.field(settings);
  if (const std::string* const* text = std::get_if<std::string*>(&field)) {
    if (key.secret == KeySecret::None) return **text;
    if (!ProtectedValueChanged(ini, key, **text)) return std::nullopt;
    return StoredProtectedValue(key, **text, SealFor::ThisUser);
  }
  if (const bool* const* flag = std::get_if<bool*>(&field)) return std::to_string(**flag ? 1 : 0);
  if (const int* const* number = std::get_if<int*>(&field)) return std::to_string(**number);
  return std::nullopt;
}

void WriteKey(const IniFile& ini, const ConfigKey& key, const std::string& value) {
  ini.WriteString(key.section, key.name, value);
}

}  // namespace

std::string ConfigFilePath(const std::string& programDirectory) {
  if (programDirectory.empty()) return kConfigFileName;
  const char last = programDirectory.back();
  const bool hasSeparator = last == '/' || last == '\\';
  return programDirectory + (hasSeparator ? "" : "/") + kConfigFileName;
}

void LoadConnectAndPrefix(const IniFile& ini, Settings& settings) { LoadStep(ini, settings, ReadAt::ConnectAndPrefix); }

void LoadFileAndKind(const IniFile& ini, Settings& settings) { LoadStep(ini, settings, ReadAt::FileAndKind); }

void LoadGuardedGroup(const IniFile& ini, Settings& settings) { LoadStep(ini, settings, ReadAt::GuardedGroup); }

void LoadOfflineCopy(const IniFile& ini, Settings& settings) { LoadStep(ini, settings, ReadAt::OfflineCopy); }

void LoadPortName(const IniFile& ini, Settings& settings) { LoadStep(ini, settings, ReadAt::PortList); }

void SaveSettings(const IniFile& ini, const Settings& settings) {
  // The table reaches the fields of a Settings the loads can fill: the save reads a copy.
  Settings read = settings;
  // Every value is made before anything is written, so that a protected one
  // that cannot be stored leaves the file as it was.
  std::vector<std::pair<const ConfigKey*, std::string>> writes;
  for (const ConfigKey* key : SavedKeys()) {
    if (std::optional<std::string> value = SavedForm(ini, *key, read)) writes.emplace_back(key, std::move(*value));
  }
  for (const auto& [key, value] : writes) WriteKey(ini, *key, value);
}

void CheckConnectValueLength(const std::string& value) {
  if (value.size() <= kProfileValueMaxBytes) return;
  throw Error(MessageId::ConnectionStringTooLong,
              {std::to_string(value.size()), std::to_string(kProfileValueMaxBytes)});
}

std::string StoredConnectionString(const std::string& narrow, SealFor sealFor) {
  std::string stored = ProtectConnectionString(narrow, sealFor);
  CheckConnectValueLength(stored);
  return stored;
}

std::string StoredProtectedValue(const ConfigKey& key, const std::string& narrow, SealFor sealFor) {
  return key.secret == KeySecret::Password ? ProtectSecret(narrow, sealFor) : StoredConnectionString(narrow, sealFor);
}

void SaveConnectionString(const IniFile& ini, const std::string& narrow, SealFor sealFor) {
  WriteKey(ini, KeyOf(Key::DatabaseConnect), StoredConnectionString(narrow, sealFor));
}

void SavePortName(const IniFile& ini, const std::string& portName) { WriteKey(ini, KeyOf(Key::PortName), portName); }

void SaveAutoConnect(const IniFile& ini, bool on) { WriteKey(ini, KeyOf(Key::AutoConnect), on ? "1" : "0"); }

}  // namespace zqx
