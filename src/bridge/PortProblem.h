#pragma once
// What the user and the run log are told when the port box names no port,
// or when the port it names does not open: the reason, from the system's
// own error, and what to do about it. The texts are catalogue messages; the
// run log's line stays English.

#include <string>

#include "platform/Messages.h"

namespace zqx {

class ComPort;

// The message for a port box text (narrow) that names no port: none typed,
// or one that is no port.
Message NoPortNamedNotice(const std::string& portText);

// The status line's message for a port whose Open failed: the box's text
// with the reason (the port's name, page 連接 shows its device) and what to do.
Message PortOpenFailureNotice(const ComPort& port);
// The run log's line for it (narrow): "COM PORT ERROR: no such device
// (COM3, /dev/ttyS2)".
std::string PortOpenFailureLogLine(const ComPort& port);

}  // namespace zqx
