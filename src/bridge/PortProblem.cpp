/*
 * Turns a port's failure to open into a Message for the user and a line for the run log, both read
 * from the ComPort's state after the attempt.
 */
#include "bridge/PortProblem.h"

#include "link/ComPort.h"
#include "platform/CodePage.h"

namespace zqx {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the unsigned subtraction would wrap for a shorter text and
  // compare would then throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

Message ReasonOf(const ComPort& port) {
  switch (port.OpenFailed()) {
    case ComPort::OpenFailure::NoSuchPort:
      return Compose(MessageId::PortMissing, {port.PortName()});
    case ComPort::OpenFailure::InUse:
      return Compose(MessageId::PortInUse, {port.PortName()});
    case ComPort::OpenFailure::NoPermission:
      return Compose(MessageId::PortDenied, {port.PortName()});
    case ComPort::OpenFailure::NotSerialPort:
      return Compose(MessageId::PortNotSerial, {port.PortName()});
    case ComPort::OpenFailure::None:
    case ComPort::OpenFailure::Other:
      break;
  }
  // None and Other end here, where the port's own error text stands in for a specific reason.
  return Compose(MessageId::PortOtherFailure, {port.PortName(), port.OpenError()});
}

}  // namespace

Message NoPortNamedNotice(const std::string& portText) {
  // An empty text also gives npos, so it counts as blank.
  if (portText.find_first_not_of(" \t") == std::string::npos) return Compose(MessageId::NoPortTyped);
  return Compose(MessageId::NoPortNamed, {codepage::NarrowToUtf8(portText)});
}

Message PortOpenFailureNotice(const ComPort& port) {
  return Compose(MessageId::PortOpenFailedBecause, {ReasonOf(port)});
}

std::string PortOpenFailureLogLine(const ComPort& port) {
  std::string where = port.PortName();
  // COM7 on /dev/ttyUSB0 logs "(COM7, /dev/ttyUSB0)"; a path that already ends in COM7 is left out
  // as a repeat.
  if (!port.DevicePath().empty() && !EndsWith(port.DevicePath(), port.PortName())) {
    where += ", " + port.DevicePath();
  }
  return "COM PORT ERROR: " + port.OpenError() + " (" + where + ")";
}

}  // namespace zqx
