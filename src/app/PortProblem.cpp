#include "app/PortProblem.h"

#include "link/ComPort.h"
#include "platform/CodePage.h"

namespace zqx {
namespace {

// text with each `marker` replaced by `value`.
std::string Filled(std::string text, const std::string& marker, const std::string& value) {
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char* ReasonText(TComPort::OpenFailure failure) {
  switch (failure) {
    case TComPort::OpenFailure::NoSuchPort:
      return kPortMissingText;
    case TComPort::OpenFailure::InUse:
      return kPortInUseText;
    case TComPort::OpenFailure::NoPermission:
      return kPortDeniedText;
    case TComPort::OpenFailure::NotSerialPort:
      return kPortNotSerialText;
    case TComPort::OpenFailure::None:
    case TComPort::OpenFailure::Other:
      break;
  }
  return kPortOtherFailureText;
}

}  // namespace

std::string NoPortNamedNotice(const std::string& portText) {
  if (portText.find_first_not_of(" \t") == std::string::npos) return kNoPortTypedText;
  return Filled(kNoPortNamedText, "%s", codepage::NarrowToUtf8(portText));
}

std::string NoPortNamedError(const std::string& portText) {
  return "'" + codepage::NarrowToUtf8(portText) + "' is not a port: type a port name such as COM3, or 3";
}

std::string PortOpenFailureNotice(const TComPort& port) {
  return std::string(kPortOpenFailedText) + "：" +
         Filled(Filled(ReasonText(port.OpenFailed()), "%1", port.PortName()), "%2", port.OpenError());
}

std::string PortOpenFailureLogLine(const TComPort& port) {
  std::string where = port.PortName();
  if (!port.DevicePath().empty() && !EndsWith(port.DevicePath(), port.PortName())) {
    where += ", " + port.DevicePath();
  }
  return "COM PORT ERROR: " + port.OpenError() + " (" + where + ")";
}

}  // namespace zqx
