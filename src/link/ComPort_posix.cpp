// The serial port on POSIX systems: termios in raw mode. The device is kept
// non-blocking; Read and Write wait with poll() for the timeouts the Win32
// port gets from its COMMTIMEOUTS.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "link/ComPort.h"

namespace zqx {
namespace {

struct SpeedEntry {
  std::int32_t baud;
  speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool SpeedFor(std::int32_t baud, speed_t& speed) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.baud == baud) {
      speed = entry.speed;
      return true;
    }
  }
  return false;
}

// Waits up to timeoutMs for events on fd; the poll result (0 on timeout).
// A signal does not cut the wait short.
int WaitFor(int fd, short events, std::uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int wait = left.count() <= 0 ? 0 : left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, wait);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

// A read or write failing with these has lost the device: a pulled USB
// adapter, or a pseudo-terminal whose other end was closed.
bool IsDeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// True when the line has hung up or failed (checked without waiting).
bool LineHungUp(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Raw 8N1 with the receiver on, modem lines ignored and no flow control of
// any kind; the counterpart of a DCB with only fBinary set.
void MakeRaw(termios& settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY | INPCK);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
}

}  // namespace

namespace {

std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return TComPort::kNoSuchDevice;
    case EACCES:
    case EPERM:
      return TComPort::kPermissionDenied;
    case EBUSY:
      return "busy: another program has it open";
    default:
      return std::strerror(error);
  }
}

}  // namespace

bool TComPort::OpenDevice() {
  CloseHandleIfHeld();  // a port opened again starts from a fresh handle
  handle_ = kInvalidHandle;
  openError_.clear();
  if (devicePath_.empty()) {
    openError_ = "no device for this port number";
    return false;
  }

  int fd = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd == 0) {
    // Handle value 0 means "never opened"; keep the device off descriptor 0.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    fd = moved;
  }
  if (fd < 0) {
    openError_ = OpenFailure(errno);
    return false;
  }
  // No sharing: a second open of the port fails, from this process or
  // another. The lock holds against every user; TIOCEXCL also keeps out
  // programs that do not take the lock (except the superuser).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    openError_ = OpenFailure(errno == EWOULDBLOCK ? EBUSY : errno);
    ::close(fd);
    return false;
  }
  ::ioctl(fd, TIOCEXCL);
  handle_ = fd;

  termios settings;
  if (::tcgetattr(fd, &settings) != 0) std::memset(&settings, 0, sizeof settings);
  MakeRaw(settings);
  speed_t speed;
  if (!SpeedFor(baudRate_, speed)) {
    openError_ = "unsupported baud rate";
    return false;
  }
  ::cfsetispeed(&settings, speed);
  ::cfsetospeed(&settings, speed);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    openError_ = std::string("not a serial port: ") + std::strerror(errno);
    return false;
  }
  openReadTimeout_ = readTimeout_;

  // Hold DTR and RTS off; a pseudo-terminal has no modem lines and refuses.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);
  return true;
}

std::string TComPort::ReadDevice() {
  if (!HoldsHandle()) return {};
  const int fd = static_cast<int>(handle_);
  if (openReadTimeout_ > 0) WaitFor(fd, POLLIN, openReadTimeout_);
  ssize_t count;
  do {
    count = ::read(fd, readBuffer_.get(), kReadBufferSize);
  } while (count < 0 && errno == EINTR);
  // Nothing waiting, a failed read or a hung-up line all give no bytes; a
  // raw terminal reads 0 bytes both when idle and when hung up, so the line's
  // state tells them apart.
  if (count <= 0) {
    if ((count < 0 && IsDeviceGone(errno)) || LineHungUp(fd)) hungUp_ = true;
    return {};
  }
  return std::string(reinterpret_cast<const char*>(readBuffer_.get()), static_cast<std::size_t>(count));
}

long TComPort::WriteSome(const char* bytes, std::size_t count) {
  if (!HoldsHandle()) return -1;
  const int fd = static_cast<int>(handle_);
  bool waited = false;
  for (;;) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written >= 0) return static_cast<long>(written);
    if (errno == EINTR) continue;
    if (IsDeviceGone(errno)) hungUp_ = true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // The output queue is full: wait up to the write timeout for room, once.
    if (waited) return 0;
    const int ready = WaitFor(fd, POLLOUT, writeTimeout_);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    waited = true;
  }
}

void TComPort::CloseHandleIfHeld() {
  if (!HoldsHandle()) return;
  const int fd = static_cast<int>(handle_);
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

}  // namespace zqx
