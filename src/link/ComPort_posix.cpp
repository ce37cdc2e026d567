// The serial port on POSIX systems: termios in raw mode. The device is kept
// non-blocking; Read and Write wait with poll() for the timeouts the Win32
// port gets from its COMMTIMEOUTS. ReadWhenReady polls the device together
// with the read end of a pipe, to which Wake writes a byte.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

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

// One non-blocking read: the bytes waiting, possibly none. Sets hungUp when
// the read or the line's state shows the device gone.
ssize_t ReadWaiting(int fd, unsigned char* buffer, std::size_t size, std::atomic<bool>& hungUp) {
  ssize_t count;
  do {
    count = ::read(fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  // Nothing waiting, a failed read or a hung-up line all give no bytes; a
  // raw terminal reads 0 bytes both when idle and when hung up, so the line's
  // state tells them apart.
  if (count <= 0) {
    if ((count < 0 && IsDeviceGone(errno)) || LineHungUp(fd)) hungUp = true;
    return 0;
  }
  return count;
}

// Asks the driver to hand on received bytes at once instead of after its
// latency timer (16 ms on many USB adapters). Drivers and pseudo-terminals
// that refuse keep their setting; that is no error.
void AskForLowLatency(int fd) {
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0) return;
  serial.flags |= ASYNC_LOW_LATENCY;
  ::ioctl(fd, TIOCSSERIAL, &serial);
#else
  (void)fd;
#endif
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

// True for the device end of a pseudo-terminal. Such a terminal lives on
// while its other end is open, and so does the exclusive flag set on it: a
// bridge killed without closing would leave it unopenable for anyone but the
// superuser.
bool IsPseudoTerminal(int fd) {
#ifdef __linux__
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  // Unix98 terminals (majors 136 to 143) and the legacy BSD ones (3).
  const unsigned int kind = major(info.st_rdev);
  return (kind >= 136 && kind <= 143) || kind == 3;
#else
  const char* name = ::ttyname(fd);
  return name != nullptr && std::strncmp(name, "/dev/pts/", 9) == 0;
#endif
}

}  // namespace

namespace {

// Why an open with this errno failed, and the English words for it.
std::pair<ComPort::OpenFailure, std::string> OpenFailureOf(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return {ComPort::OpenFailure::NoSuchPort, ComPort::kNoSuchDevice};
    case EACCES:
    case EPERM:
      return {ComPort::OpenFailure::NoPermission, ComPort::kPermissionDenied};
    case EBUSY:
      return {ComPort::OpenFailure::InUse, ComPort::kInUse};
    default:
      return {ComPort::OpenFailure::Other, std::strerror(error)};
  }
}

}  // namespace

bool ComPort::OpenDevice() {
  CloseHandleIfHeld();  // a port opened again starts from a fresh handle
  handle_ = kInvalidHandle;
  if (devicePath_.empty()) return OpenFails(OpenFailure::NoSuchPort, "no device for this port number");

  int fd = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd == 0) {
    // Handle value 0 means "never opened"; keep the device off descriptor 0.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    fd = moved;
  }
  if (fd < 0) {
    auto [failure, text] = OpenFailureOf(errno);
    return OpenFails(failure, std::move(text));
  }
  // No sharing: a second open of the port fails, from this process or
  // another. The lock holds against every user and ends with the process,
  // however it ends. On a real serial device TIOCEXCL also keeps out programs
  // that do not take the lock (except the superuser); the device forgets it
  // at its last close. A pseudo-terminal keeps the flag while its other end
  // is open, so it gets only the lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    auto [failure, text] = OpenFailureOf(errno == EWOULDBLOCK ? EBUSY : errno);
    ::close(fd);
    return OpenFails(failure, std::move(text));
  }
  if (!IsPseudoTerminal(fd)) ::ioctl(fd, TIOCEXCL);
  handle_ = fd;

  termios settings;
  if (::tcgetattr(fd, &settings) != 0) std::memset(&settings, 0, sizeof settings);
  MakeRaw(settings);
  speed_t speed;
  if (!SpeedFor(baudRate_, speed)) return OpenFails(OpenFailure::Other, "unsupported baud rate");
  ::cfsetispeed(&settings, speed);
  ::cfsetospeed(&settings, speed);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    return OpenFails(OpenFailure::NotSerialPort, std::string("not a serial port: ") + std::strerror(errno));
  }
  openReadTimeout_ = readTimeout_;
  AskForLowLatency(fd);

  // Hold DTR and RTS off; a pseudo-terminal has no modem lines and refuses.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);
  return true;
}

std::string ComPort::ReadDevice() {
  if (!HoldsHandle()) return {};
  const int fd = static_cast<int>(handle_);
  if (openReadTimeout_ > 0) WaitFor(fd, POLLIN, openReadTimeout_);
  const ssize_t count = ReadWaiting(fd, readBuffer_.get(), kReadBufferSize, hungUp_);
  return std::string(reinterpret_cast<const char*>(readBuffer_.get()), static_cast<std::size_t>(count));
}

std::string ComPort::ReadDeviceWhenReady(std::chrono::milliseconds maxWait) {
  if (!HoldsHandle()) return {};
  const int fd = static_cast<int>(handle_);
  int wait = maxWait < std::chrono::milliseconds::zero()
                 ? -1
                 : static_cast<int>(std::min<std::chrono::milliseconds::rep>(maxWait.count(), INT_MAX));
  const bool canWake = wakePipe_[0] >= 0;
  // Without a wake-up pipe the wait is cut into slices, so a stop is still seen.
  if (!canWake && (wait < 0 || wait > kReadSlice.count())) wait = static_cast<int>(kReadSlice.count());
  pollfd entries[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(entries, canWake ? 2 : 1, wait);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return {};
  if (canWake && entries[1].revents != 0) {
    ClearWaker();
    wakeRequested_ = false;
  }
  // Bytes, a hang-up or an error on the line: the read tells which.
  if (entries[0].revents == 0) return {};
  const ssize_t count = ReadWaiting(fd, readBuffer_.get(), kReadBufferSize, hungUp_);
  return std::string(reinterpret_cast<const char*>(readBuffer_.get()), static_cast<std::size_t>(count));
}

void ComPort::MakeWaker() {
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
}

void ComPort::SignalWaker() {
  if (wakePipe_[1] < 0) return;
  const char byte = 1;
  // A full pipe already wakes the reader; nothing is lost when this fails.
  [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &byte, 1);
}

void ComPort::ClearWaker() {
  if (wakePipe_[0] < 0) return;
  char drained[64];
  while (::read(wakePipe_[0], drained, sizeof drained) > 0) {
  }
}

void ComPort::FreeWaker() {
  for (int& end : wakePipe_) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

long ComPort::WriteSome(const char* bytes, std::size_t count) {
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

void ComPort::CloseHandleIfHeld() {
  if (!HoldsHandle()) return;
  const int fd = static_cast<int>(handle_);
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

}  // namespace zqx
