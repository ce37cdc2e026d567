#include "ConfigCommand.h"

#include <cstdio>
#include <optional>

#include "options/ConfigFile.h"
#include "options/ConfigKeys.h"
#include "options/ConfigReport.h"
#include "platform/CodePage.h"
#include "platform/NarrowPath.h"
#include "platform/ProfileIni.h"
#include "platform/SecretStore.h"
#include "platform/UserNames.h"

namespace zqxlink {
namespace {

// Names as the settings file compares them: without the blanks around them.
std::string TrimBlanks(const std::string& name) {
  const std::size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

void PrintFindings(const std::vector<std::string>& findings, const char* prefix) {
  for (const std::string& finding : findings) std::printf("%s%s\n", prefix, finding.c_str());
}

// A value saved encrypted opens only with the key of the user who saved it:
// in a folder another user owns (a service's, set up as root), the bridge
// that runs as that owner cannot decrypt it.
void WarnWhenTheOwnerCannotDecrypt(const std::string& iniPath, const std::string& stored, const std::string& name) {
  if (!zqx::IsProtectedValue(stored)) return;
  const std::string folder = zqx::NarrowFromPath(zqx::PathFromNarrow(iniPath).parent_path());
  const std::optional<std::string> owner = zqx::OtherOwnerOf(folder);
  if (!owner) return;
  const std::string shown = zqx::Utf8FromNarrowPath(folder);
  std::printf("warning: %s belongs to the user %s, but %s was encrypted with the key of the user %s (%s): "
              "a bridge that runs as %s cannot decrypt it. Set it as that user instead: "
              "sudo -u %s -H zqxlink config --dir %s set %s VALUE\n",
              shown.c_str(), owner->c_str(), name.c_str(), zqx::CurrentUserName().c_str(),
              zqx::secret::KeyLocation().c_str(), owner->c_str(), owner->c_str(), shown.c_str(), name.c_str());
}

int Set(const std::string& iniPath, const std::vector<std::string>& args, zqx::SealFor sealFor) {
  const std::string& name = args[1];
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || dot + 1 == name.size()) {
    std::fprintf(stderr, "zqxlink config set: '%s' is not SECTION.KEY (e.g. database.comp)\n", name.c_str());
    return 2;
  }
  std::string value;
  for (std::size_t i = 2; i < args.size(); ++i) value += (i > 2 ? " " : "") + args[i];
  // Text comes in UTF-8 and is stored in the narrow code page; what that
  // code page cannot hold is refused, not stored as '?'.
  const std::string narrow = zqx::codepage::Utf8ToNarrow(value);
  if (zqx::codepage::NarrowToUtf8(narrow) != value) {
    std::fprintf(stderr, "zqxlink config set: '%s' holds characters that Big5 cannot store\n", value.c_str());
    return 2;
  }
  // What the file would cut on reading is refused rather than saved.
  if (narrow.size() > zqx::kProfileValueMaxBytes) {
    std::fprintf(stderr,
                 "zqxlink config set: the value is %zu bytes long, but the program reads at most %zu bytes "
                 "of a value: shorten it\n",
                 narrow.size(), zqx::kProfileValueMaxBytes);
    return 2;
  }
  // Compared as the file compares them, so that "database.Connect " is the
  // connection string too and its password is protected.
  const std::string section = TrimBlanks(name.substr(0, dot));
  const std::string key = TrimBlanks(name.substr(dot + 1));
  const zqx::IniFile ini(iniPath);
  try {
    const zqx::ConfigKey* known = zqx::FindKey(section, key);
    if (known && known->secret != zqx::KeySecret::None) {
      // A password is stored protected; a connection string when it holds one.
      ini.WriteString(known->section, known->name, zqx::StoredProtectedValue(*known, narrow, sealFor));
    } else {
      ini.WriteString(section, key, narrow);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zqxlink config set: %s\n", error.what());
    return 1;
  }
  if (sealFor == zqx::SealFor::ThisUser) {
    WarnWhenTheOwnerCannotDecrypt(iniPath, ini.ReadString(section, key, ""), section + "." + key);
  }
  PrintFindings(zqx::CheckConfigFile(iniPath), "warning: ");
  return 0;
}

}  // namespace

int RunConfig(const std::string& iniPath, const std::vector<std::string>& args, zqx::SealFor sealFor) {
  if (args.size() >= 3 && args[0] == "set") return Set(iniPath, args, sealFor);
  if (args.size() == 1 && args[0] == "show") {
    std::printf("# %s\n", zqx::Utf8FromNarrowPath(iniPath).c_str());
    for (const std::string& line : zqx::EffectiveSettings(iniPath)) std::printf("%s\n", line.c_str());
    return 0;
  }
  if (args.size() == 1 && args[0] == "check") {
    const std::vector<std::string> findings = zqx::CheckConfigFile(iniPath);
    if (findings.empty()) {
      std::printf("%s: no problems found\n", zqx::Utf8FromNarrowPath(iniPath).c_str());
      return 0;
    }
    PrintFindings(findings, "");
    return 1;
  }
  std::fputs(
      "usage: zqxlink config [--dir DIR | --for-service NAME] set SECTION.KEY VALUE...\n"
      "       zqxlink config [--dir DIR] show\n"
      "       zqxlink config [--dir DIR] check\n",
      stderr);
  return 2;
}

}  // namespace zqxlink
