// The serial port on Windows: the Win32 communications calls, synchronous.

#include <windows.h>

#include "link/ComPort.h"

namespace zqx {
namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// After a failed ReadFile or WriteFile: true when the device has gone (a
// pulled USB adapter), which the port's error state can no longer be read for.
bool DeviceGone(HANDLE port) {
  DWORD errors = 0;
  COMSTAT status;
  return !::ClearCommError(port, &errors, &status);
}

}  // namespace

bool TComPort::OpenDevice() {
  CloseHandleIfHeld();  // a port opened again starts from a fresh handle
  HANDLE port = ::CreateFileA(devicePath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                              OPEN_EXISTING, 0, NULL);
  handle_ = reinterpret_cast<std::intptr_t>(port);
  openError_.clear();
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    openError_ = error == ERROR_FILE_NOT_FOUND ? kNoSuchDevice
                 : error == ERROR_ACCESS_DENIED ? "busy or permission denied"
                                                : "system error " + std::to_string(error);
    return false;
  }

  // The port's current settings are the base; if they cannot be read the
  // zeroed record is. Only the line settings and the flag word change.
  DCB dcb;
  ::ZeroMemory(&dcb, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  ::GetCommState(port, &dcb);
  dcb.BaudRate = static_cast<DWORD>(baudRate_);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  // The flag word, bit field by bit field (1: fBinary only).
  const std::uint32_t flags = controlFlags_;
  dcb.fBinary = flags & 1u;
  dcb.fParity = (flags >> 1) & 1u;
  dcb.fOutxCtsFlow = (flags >> 2) & 1u;
  dcb.fOutxDsrFlow = (flags >> 3) & 1u;
  dcb.fDtrControl = (flags >> 4) & 3u;
  dcb.fDsrSensitivity = (flags >> 6) & 1u;
  dcb.fTXContinueOnXoff = (flags >> 7) & 1u;
  dcb.fOutX = (flags >> 8) & 1u;
  dcb.fInX = (flags >> 9) & 1u;
  dcb.fErrorChar = (flags >> 10) & 1u;
  dcb.fNull = (flags >> 11) & 1u;
  dcb.fRtsControl = (flags >> 12) & 3u;
  dcb.fAbortOnError = (flags >> 14) & 1u;
  dcb.fDummy2 = flags >> 15;
  if (!::SetCommState(port, &dcb)) return false;

  COMMTIMEOUTS timeouts;
  ::ZeroMemory(&timeouts, sizeof timeouts);
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = readTimeout_;
  timeouts.WriteTotalTimeoutMultiplier = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = writeTimeout_;
  if (!::SetCommTimeouts(port, &timeouts)) return false;

  ::EscapeCommFunction(port, 11);
  openReadTimeout_ = readTimeout_;
  return true;
}

std::string TComPort::ReadDevice() {
  if (!HoldsHandle()) return {};
  DWORD count = 0;
  if (!::ReadFile(AsHandle(handle_), readBuffer_.get(), static_cast<DWORD>(kReadBufferSize), &count,
                  NULL)) {
    if (DeviceGone(AsHandle(handle_))) hungUp_ = true;
    return {};
  }
  return std::string(reinterpret_cast<const char*>(readBuffer_.get()), count);
}

long TComPort::WriteSome(const char* bytes, std::size_t count) {
  if (!HoldsHandle()) return -1;
  DWORD written = 0;
  // At most what the result type can report.
  const DWORD chunk = count > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(count);
  if (!::WriteFile(AsHandle(handle_), bytes, chunk, &written, NULL)) {
    if (DeviceGone(AsHandle(handle_))) hungUp_ = true;
    return -1;
  }
  return static_cast<long>(written);
}

void TComPort::CloseHandleIfHeld() {
  if (HoldsHandle()) ::CloseHandle(AsHandle(handle_));
}

}  // namespace zqx
