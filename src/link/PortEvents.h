#pragma once
// What the reader reports about its port while the link is up: the device
// went away (a USB adapter pulled), or came back and was opened again. The
// reader calls its hook on its own thread; the main side posts the event to
// its main thread, writes the run log line and tells the user without a box
// that waits for a click.

#include <functional>
#include <string>

#include "platform/Messages.h"

namespace zqx {

enum class PortEvent { Lost, Reopened };

using PortEventHook = std::function<void(PortEvent)>;

// The run log line: "COM PORT ERROR" when lost, "COM PORT OPEN" when reopened.
const char* PortEventLogLine(PortEvent event);

// What the user is told (UTF-8), naming the port (e.g. COM7).
Message PortEventNotice(PortEvent event, const std::string& portName);

}  // namespace zqx
