#pragma once
// zqxlink service run: the process that the service manager starts for a
// reader service. Windows only.

namespace zqxlink {

// Hands the process to the service manager, which runs the bridge of the
// folder after "--dir" on the command line until the service is stopped.
// The exit code; a start from a console is refused with a hint.
int RunAsService();

}  // namespace zqxlink
