#pragma once
// zqxlink service: the bridge of one reader folder as a Windows service.
//   service install --dir FOLDER [--name NAME] [--account ACCOUNT]
//   service uninstall --name NAME | --dir FOLDER | --all
//   service list
//   service run --dir FOLDER   (what the service manager starts)
//   service bridge --dir FOLDER ...   (the bridge that `service run` starts)
// Elsewhere than on Windows these say that they are for Windows only.

#include <optional>
#include <string>
#include <vector>

namespace zqxlink {

// args: what follows "service". The exit code.
int RunServiceCommand(const std::vector<std::string>& args);

// The folder (as the program holds paths, ending in a separator) that the
// reader service `name` runs the bridge of; nothing, after saying why on
// standard error.
std::optional<std::string> ServiceFolder(const std::string& name);

}  // namespace zqxlink
