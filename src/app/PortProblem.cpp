/*
 * Turns a port that cannot be used into a notice for the user and a line for the run log. The
 * notice wraps a reason chosen from the port's recorded open failure, while the log line keeps the
 * system's own words.
 */
#include "app/PortProblem.h"

#include "link/ComPort.h"
#include "platform/CodePage.h"

namespace zqx {
namespace {

// The size check comes first because the subtraction would wrap around for a text shorter than the
// end.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

Message ReasonOf(const TComPort& port) {
  switch (port.OpenFailed()) {
    case TComPort::OpenFailure::NoSuchPort:
      return Compose(MessageId::PortMissing, {port.PortName()});
    case TComPort::OpenFailure::InUse:
      return Compose(MessageId::PortInUse, {port.PortName()});
    case TComPort::OpenFailure::NoPermission:
      return Compose(MessageId::PortDenied, {port.PortName()});
    case TComPort::OpenFailure::NotSerialPort:
      return Compose(MessageId::PortNotSerial, {port.PortName()});
    case TComPort::OpenFailure::None:
    case TComPort::OpenFailure::Other:
      break;
  }
  // Failures without a text of their own carry the system's error text.
  return Compose(MessageId::PortOtherFailure, {port.PortName(), port.OpenError()});
}

}  // namespace

Message NoPortNamedNotice(const std::string& portText) {
  if (portText.find_first_not_of(" \t") == std::string::npos) return Compose(MessageId::NoPortTyped);
  return Compose(MessageId::NoPortNamed, {codepage::NarrowToUtf8(portText)});
}

Message PortOpenFailureNotice(const TComPort& port) {
  return Compose(MessageId::PortOpenFailedBecause, {ReasonOf(port)});
}

std::string PortOpenFailureLogLine(const TComPort& port) {
  std::string where = port.PortName();
  // A port named by its own device path is not written twice: "/dev/ttyUSB0" stands alone, "COM3"
  // gets its device added.
  if (!port.DevicePath().empty() && !EndsWith(port.DevicePath(), port.PortName())) {
    where += ", " + port.DevicePath();
  }
  return "COM PORT ERROR: " + port.OpenError() + " (" + where + ")";
}

}  // namespace zqx
