#pragma once
// What a person needs to know about a ConFig.INI before the program runs on
// it: every finding that would make the program read something other than
// what the file seems to say, each with its fix; and the settings as the
// program reads them. Nothing here changes how the file is read.

#include <string>
#include <vector>

namespace zqx {

// Problems of the settings file at iniPath, each one sentence with its fix,
// in UTF-8. Empty when the file is clean. A missing file is one finding.
std::vector<std::string> CheckConfigFile(const std::string& iniPath);

// One line per option, "[section] key = value" as the program reads it
// (defaults marked, passwords shown as ***), then the [Ports] entries; UTF-8.
std::vector<std::string> EffectiveSettings(const std::string& iniPath);

}  // namespace zqx
