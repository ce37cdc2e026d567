// The serial port on Windows: the Win32 communications calls, synchronous.
// ReadWhenReady lets ReadFile wait: with ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier at MAXDWORD, a read returns as soon as a byte
// has come, or after ReadTotalTimeoutConstant ms. Its reads wait at most
// kReadSlice each, and Wake sets a flag looked at before each read.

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

std::string SystemErrorText(DWORD error) { return "system error " + std::to_string(error); }

}  // namespace

void ComPort::MakeWaker() {}
void ComPort::SignalWaker() {}
void ComPort::ClearWaker() {}
void ComPort::FreeWaker() {}

bool ComPort::OpenDevice() {
  CloseHandleIfHeld();  // a port opened again starts from a fresh handle
  HANDLE port = ::CreateFileA(devicePath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                              OPEN_EXISTING, 0, NULL);
  handle_ = reinterpret_cast<std::intptr_t>(port);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return OpenFails(OpenFailure::NoSuchPort, kNoSuchDevice);
      // A port opened by another program refuses every other open with
      // "access denied": no port is shared.
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        return OpenFails(OpenFailure::InUse, kInUse);
      default:
        return OpenFails(OpenFailure::Other, SystemErrorText(error));
    }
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
  if (!::SetCommState(port, &dcb)) {
    return OpenFails(OpenFailure::NotSerialPort, "not a serial port: " + SystemErrorText(::GetLastError()));
  }

  COMMTIMEOUTS timeouts;
  ::ZeroMemory(&timeouts, sizeof timeouts);
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = readTimeout_;
  timeouts.WriteTotalTimeoutMultiplier = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = writeTimeout_;
  if (!::SetCommTimeouts(port, &timeouts)) {
    return OpenFails(OpenFailure::NotSerialPort, "not a serial port: " + SystemErrorText(::GetLastError()));
  }

  ::EscapeCommFunction(port, 11);
  openReadTimeout_ = readTimeout_;
  activeReadTimeout_ = readTimeout_;
  return true;
}

namespace {

// Makes the handle's reads wait up to ms for their first byte; the other
// timeouts stay as Open set them. False when the port refuses.
bool UseReadTimeout(HANDLE port, std::uint32_t& active, std::uint32_t ms) {
  if (active == ms) return true;
  COMMTIMEOUTS timeouts;
  if (!::GetCommTimeouts(port, &timeouts)) return false;
  timeouts.ReadTotalTimeoutConstant = ms;
  if (!::SetCommTimeouts(port, &timeouts)) return false;
  active = ms;
  return true;
}

// One ReadFile of up to a buffer's worth; a failed read gives no bytes and
// sets hungUp when the device has gone.
std::string ReadOnce(HANDLE port, unsigned char* buffer, std::atomic<bool>& hungUp) {
  DWORD count = 0;
  if (!::ReadFile(port, buffer, static_cast<DWORD>(ComPort::kReadBufferSize), &count, NULL)) {
    if (DeviceGone(port)) hungUp = true;
    return {};
  }
  return std::string(reinterpret_cast<const char*>(buffer), count);
}

}  // namespace

std::string ComPort::ReadDevice() {
  if (!HoldsHandle()) return {};
  UseReadTimeout(AsHandle(handle_), activeReadTimeout_, openReadTimeout_);
  return ReadOnce(AsHandle(handle_), readBuffer_.get(), hungUp_);
}

std::string ComPort::ReadDeviceWhenReady(std::chrono::milliseconds maxWait) {
  if (!HoldsHandle()) return {};
  const std::uint32_t wait = maxWait < std::chrono::milliseconds::zero() || maxWait > kReadSlice
                                 ? static_cast<std::uint32_t>(kReadSlice.count())
                                 : static_cast<std::uint32_t>(maxWait.count());
  if (!UseReadTimeout(AsHandle(handle_), activeReadTimeout_, wait)) {
    // The read would not wait: wait here instead, so the reader never spins.
    ::Sleep(wait);
  }
  return ReadOnce(AsHandle(handle_), readBuffer_.get(), hungUp_);
}

long ComPort::WriteSome(const char* bytes, std::size_t count) {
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

void ComPort::CloseHandleIfHeld() {
  if (HoldsHandle()) ::CloseHandle(AsHandle(handle_));
}

}  // namespace zqx
