/*
 * Creates a pseudo-terminal whose master end the test drives while the code under test opens the
 * path in portPath_. The constructor sets raw mode, so bytes pass unchanged, and makes the master
 * non-blocking, so Write and ReadSome wait with poll. ReadCount repeats ReadSome until it has
 * enough or its time is up.
 */
#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zqx::test {

Pty::Pty() {
  // O_NOCTTY keeps this from becoming the test's controlling terminal. O_CLOEXEC keeps programs
  // the test starts from holding the master open, which would put off the hang-up.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) throw std::runtime_error("posix_openpt failed");
  termios settings;
  const char* name = nullptr;
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::tcgetattr(master_, &settings) != 0 ||
      (name = ::ptsname(master_)) == nullptr) {
    ::close(master_);
    throw std::runtime_error("cannot set up a pseudo-terminal");
  }
  portPath_ = name;
  ::cfmakeraw(&settings);
  ::tcsetattr(master_, TCSANOW, &settings);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() { CloseMaster(); }

void Pty::Write(const std::string& bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const ssize_t written = ::write(master_, bytes.data() + offset, bytes.size() - offset);
    if (written > 0) {
      // A non-blocking write may take only part of the bytes; the next round goes on from offset.
      offset += static_cast<std::size_t>(written);
    } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd entry{master_, POLLOUT, 0};
      // Only 0, five seconds without room, counts as stuck. An interrupted poll returns -1 and the
      // write is tried again.
      if (::poll(&entry, 1, 5000) == 0) throw std::runtime_error("pseudo-terminal write stuck");
    } else {
      throw std::runtime_error("pseudo-terminal write failed");
    }
  }
}

std::string Pty::ReadSome(std::chrono::milliseconds wait) {
  pollfd entry{master_, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return {};
  char buffer[4096];
  const ssize_t count = ::read(master_, buffer, sizeof buffer);
  if (count > 0) return std::string(buffer, static_cast<std::size_t>(count));
  ::usleep(10000);  // nobody holds the port end: poll reports a hang-up at once
  return {};
}

std::string Pty::ReadCount(std::size_t count, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string out;
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Passing only the time left keeps the total within about `wait`. A chunk is kept whole, so
    // asking for 5 bytes can return 8.
    out += ReadSome(left);
  }
  return out;
}

termios Pty::PortSettings() const {
  termios settings{};
  if (::tcgetattr(master_, &settings) != 0) throw std::runtime_error("tcgetattr failed");
  return settings;
}

void Pty::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  // The -1 makes a second call do nothing, such as the destructor's after a test has hung up.
  master_ = -1;
}

}  // namespace zqx::test
