#pragma once
// zqxlink config: write, show and check ConFig.INI without the window.

#include <string>
#include <vector>

#include "platform/SecretStore.h"

namespace zqxlink {

// args: what follows "config [--dir DIR]": "set SECTION.KEY VALUE...",
// "show" or "check". iniPath: the settings file. sealFor: who may open the
// passwords it saves. The exit code.
int RunConfig(const std::string& iniPath, const std::vector<std::string>& args, zqx::SealFor sealFor);

}  // namespace zqxlink
