#pragma once
// zqxlink service bridge: the bridge of a reader folder as the child of its
// service's process, which starts it as
//   zqxlink.exe service bridge --dir FOLDER --stop-event H --linked-event H
// with two inherited events: the service sets the first to stop the bridge
// (it then takes its own stop path), the bridge sets the second once its
// port and data source are up. Windows only.

#include <string>
#include <vector>

namespace zqxlink {

// args: what follows "bridge". The bridge's exit code.
int RunSupervisedBridge(const std::vector<std::string>& args);

}  // namespace zqxlink
