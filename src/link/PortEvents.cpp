#include "link/PortEvents.h"

namespace zqx {

const char* PortEventLogLine(PortEvent event) {
  return event == PortEvent::Lost ? "COM PORT ERROR" : "COM PORT OPEN";
}

std::string PortEventNotice(PortEvent event, const std::string& portName) {
  if (event == PortEvent::Lost) return "連接埠 " + portName + " 中斷，每秒重試開啟";
  return "連接埠 " + portName + " 已重新開啟";
}

}  // namespace zqx
