#pragma once
// Section [central] of the settings file: where every scan is recorded as a
// row of a shared table. Off while "connect" is empty. Texts are narrow.

#include <string>

#include "platform/ProfileIni.h"
#include "platform/SecretStore.h"

namespace zqx {

inline constexpr const char* kCentralSection = "central";
inline constexpr const char* kDefaultCentralTable = "zqx_scans";

struct CentralSettings {
  std::string connect;  // the server's connection string, opened when stored protected
  std::string table = kDefaultCentralTable;
  std::string station;  // empty: DefaultStation

  bool On() const { return !connect.empty(); }
  bool operator==(const CentralSettings&) const = default;
};

// Reads [central]. An empty table reads as the default. A protected
// connection string this user cannot open throws zqx::Error (its text never
// holds the secret).
CentralSettings LoadCentralSettings(const IniFile& ini);

// The station's name when [central] station is empty, UTF-8: the host and
// the name of the program folder (UTF-8), "shop1:counter1", so that two
// bridges on one machine never share one.
std::string DefaultStation(const std::string& programFolder);

// Writes [central] connect at once, protected when it holds a password;
// throws zqx::Error when it cannot be stored.
void SaveCentralConnect(const IniFile& ini, const std::string& narrow, SealFor sealFor = SealFor::ThisUser);

}  // namespace zqx
