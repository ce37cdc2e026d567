#pragma once
// zqxlink config: write, show and check ConFig.INI without the window.

#include <string>
#include <vector>

namespace zqxlink {

// args: what follows "config [--dir DIR]": "set SECTION.KEY VALUE...",
// "show" or "check". iniPath: the settings file. The exit code.
int RunConfig(const std::string& iniPath, const std::vector<std::string>& args);

}  // namespace zqxlink
