/*
 * Turns a port event into its run log line and user notice; values other than Lost read as
 * reopened.
 */
#include "link/PortEvents.h"

namespace zqx {

const char* PortEventLogLine(PortEvent event) {
  return event == PortEvent::Lost ? "COM PORT ERROR" : "COM PORT OPEN";
}

Message PortEventNotice(PortEvent event, const std::string& portName) {
  return Compose(event == PortEvent::Lost ? MessageId::PortLost : MessageId::PortBack, {portName});
}

}  // namespace zqx
