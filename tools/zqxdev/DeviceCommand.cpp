// zqxdev device: play the device on a pseudo-terminal, or as a reader on the
// network (--listen PORT: the bridge connects in; --connect HOST:PORT: the
// device connects to a bridge that listens). It sends the lines of a file
// (or standard input) to whoever opens the other end, one every interval,
// each followed by CR LF, and prints every display frame it gets back,
// decoded, with the time since the last line was sent.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Commands.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>

#include "FrameText.h"
#include "NetworkEnd.h"
#include "link/DisplayFrameDecode.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#endif

namespace zqxdev {

#ifdef _WIN32
int RunDevice(int, char**) {
  std::fputs("zqxdev: device is not available on Windows\n", stderr);
  return 2;
}
#else
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kGrace(1000);   // wait for the reply to the last line
constexpr std::chrono::milliseconds kRecheck(50);   // how often to look whether the port was opened

struct DeviceOptions {
  std::chrono::milliseconds interval{500};
  const char* file = nullptr;  // standard input when null
  const char* listenPort = nullptr;
  const char* connectTo = nullptr;
};

bool ParseOptions(int argc, char** argv, DeviceOptions& options) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--interval") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long ms = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || ms < 0 || ms > 3600000) return false;
      options.interval = std::chrono::milliseconds(ms);
    } else if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc && options.connectTo == nullptr) {
      options.listenPort = argv[++i];
    } else if (std::strcmp(argv[i], "--connect") == 0 && i + 1 < argc && options.listenPort == nullptr) {
      options.connectTo = argv[++i];
    } else if (argv[i][0] != '-' && options.file == nullptr) {
      options.file = argv[i];
    } else {
      return false;
    }
  }
  return true;
}

// The master end of a new pseudo-terminal in raw mode, and the path of its
// other end. -1 on failure.
int OpenTerminal(std::string& otherEnd) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  termios settings;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::tcgetattr(master, &settings) != 0) {
    ::close(master);
    return -1;
  }
  ::cfmakeraw(&settings);
  ::cfsetispeed(&settings, B115200);
  ::cfsetospeed(&settings, B115200);
  const char* name = ::ptsname(master);
  if (name == nullptr || ::tcsetattr(master, TCSANOW, &settings) != 0) {
    ::close(master);
    return -1;
  }
  otherEnd = name;
  // Open the other end once and let it go: from then on the master reports a
  // hang-up until someone opens it, which is how the port's opening shows.
  const int other = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (other >= 0) ::close(other);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return master;
}

// The master's poll events now: POLLHUP while nobody has the other end open.
short MasterEvents(int master) {
  pollfd entry{master, POLLIN, 0};
  return ::poll(&entry, 1, 0) < 0 ? POLLERR : entry.revents;
}

// Gives up when the port takes nothing for five seconds (a program that holds
// the port but never reads it), so that the tool never hangs on a full buffer.
bool WriteAll(int fd, const std::string& bytes) {
  constexpr auto kStallLimit = std::chrono::seconds(5);
  std::size_t offset = 0;
  auto lastProgress = Clock::now();
  while (offset < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + offset, bytes.size() - offset);
    if (written > 0) {
      offset += static_cast<std::size_t>(written);
      lastProgress = Clock::now();
    } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (Clock::now() - lastProgress >= kStallLimit) {
        errno = ETIMEDOUT;
        return false;
      }
      pollfd entry{fd, POLLOUT, 0};
      ::poll(&entry, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

long long MillisecondsSince(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

int ToPollTimeout(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
}

class Device {
 public:
  // network, when given, replaces the pseudo-terminal master.
  Device(int master, NetworkEnd* network, int input, int signals, std::chrono::milliseconds interval)
      : master_(master), network_(network), input_(input), signals_(signals), interval_(interval) {}

  int Run() {
    for (;;) {
      CheckOtherEnd();
      if (SendDue() && !SendNext()) return 1;
      if (Finished()) return 0;

      pollfd fds[3];
      nfds_t count = 0;
      fds[count++] = {signals_, POLLIN, 0};
      const nfds_t inputSlot = inputDone_ ? 3 : count;
      if (!inputDone_) fds[count++] = {input_, POLLIN, 0};
      const nfds_t masterSlot = connected_ ? count : 3;
      if (connected_) fds[count++] = {Fd(), POLLIN, 0};

      if (::poll(fds, count, NextTimeout()) < 0) {
        if (errno == EINTR) continue;
        std::perror("zqxdev: poll");
        return 1;
      }
      if (fds[0].revents != 0) return 0;  // SIGINT or SIGTERM
      if (inputSlot < count && fds[inputSlot].revents != 0) ReadInput();
      if (masterSlot < count && fds[masterSlot].revents != 0) ReadFrames();
    }
  }

 private:
  int Fd() const { return network_ != nullptr ? network_->Fd() : master_; }

  void CheckOtherEnd() {
    if (network_ != nullptr) {
      const bool open = network_->Connected();
      if (open != connected_) SetConnected(open);
      return;
    }
    const short events = MasterEvents(master_);
    const bool open = (events & (POLLHUP | POLLERR)) == 0;
    // Frames written just before the other end closed are still shown.
    if (!open && (events & POLLIN) != 0) ReadFrames();
    if (open != connected_) SetConnected(open);
  }

  void SetConnected(bool open) {
    connected_ = open;
    std::fprintf(stderr, open ? "device: port opened\n" : "device: port closed\n");
    if (open) {
      nextSend_ = Clock::now();
      if (!everConnected_) replyClock_ = Clock::now();
      everConnected_ = true;
    }
  }

  bool SendDue() const { return connected_ && !lines_.empty() && Clock::now() >= nextSend_; }

  bool SendNext() {
    const std::string line = lines_.front();
    lines_.pop_front();
    if (!WriteAll(Fd(), line + "\r\n")) {
      if (network_ != nullptr) {
        // The connection broke: the line waits for the next one.
        lines_.push_front(line);
        network_->Drop();
        return true;
      }
      std::perror("zqxdev: write");
      return false;
    }
    replyClock_ = lastSend_ = Clock::now();
    sentAny_ = true;
    nextSend_ = lastSend_ + interval_;
    std::printf("sent %s\n", VisibleText(zqx::codepage::NarrowToUtf8(line)).c_str());
    std::fflush(stdout);
    return true;
  }

  // Everything sent and the grace period for the last reply over.
  bool Finished() const {
    if (!inputDone_ || !lines_.empty()) return false;
    const Clock::time_point last = sentAny_ ? std::max(lastSend_, inputEnd_) : inputEnd_;
    return Clock::now() >= last + kGrace;
  }

  int NextTimeout() const {
    if (!connected_) return static_cast<int>(kRecheck.count());
    if (!lines_.empty()) return ToPollTimeout(nextSend_);
    if (inputDone_) {
      const Clock::time_point last = sentAny_ ? std::max(lastSend_, inputEnd_) : inputEnd_;
      return ToPollTimeout(last + kGrace);
    }
    return -1;
  }

  void ReadInput() {
    char buffer[4096];
    const ssize_t count = ::read(input_, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (count <= 0) {
      if (!partial_.empty()) lines_.push_back(partial_);
      partial_.clear();
      inputDone_ = true;
      inputEnd_ = Clock::now();
      return;
    }
    partial_.append(buffer, static_cast<std::size_t>(count));
    std::size_t newline;
    while ((newline = partial_.find('\n')) != std::string::npos) {
      std::string line = partial_.substr(0, newline);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      partial_.erase(0, newline + 1);
    }
  }

  void ReadFrames() {
    char buffer[4096];
    const ssize_t count = ::read(Fd(), buffer, sizeof buffer);
    if (count <= 0) {
      // The other end closed; CheckOtherEnd notices (a connection is let go here).
      if (network_ != nullptr && (count == 0 || (errno != EAGAIN && errno != EINTR))) network_->Drop();
      return;
    }
    for (const std::string& frame : splitter_.Feed(std::string_view(buffer, static_cast<std::size_t>(count)))) {
      const long long ms = MillisecondsSince(replyClock_);
      try {
        std::printf("frame +%lldms %s\n", ms, FrameLine(zqx::DecodeDisplayFrame(frame)).c_str());
      } catch (const zqx::Error& error) {
        std::printf("bad frame +%lldms %s: %s\n", ms, error.what(), HexBytes(frame).c_str());
      }
      std::fflush(stdout);
    }
  }

  int master_;
  NetworkEnd* network_;
  int input_;
  int signals_;
  std::chrono::milliseconds interval_;
  zqx::FrameSplitter splitter_;
  std::deque<std::string> lines_;
  std::string partial_;
  bool inputDone_ = false;
  bool connected_ = false;
  bool everConnected_ = false;
  bool sentAny_ = false;
  Clock::time_point inputEnd_{};
  Clock::time_point lastSend_{};
  Clock::time_point nextSend_{};
  Clock::time_point replyClock_ = Clock::now();  // replies are timed from here
};

}  // namespace

int RunDevice(int argc, char** argv) {
  DeviceOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs("usage: zqxdev device [--interval MS] [--listen PORT | --connect HOST:PORT] [FILE]\n", stderr);
    return 2;
  }
  int input = STDIN_FILENO;
  if (options.file != nullptr) {
    input = ::open(options.file, O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      std::fprintf(stderr, "zqxdev: cannot read %s: %s\n", options.file, std::strerror(errno));
      return 1;
    }
  }
  NetworkEnd network;
  const bool onNetwork = options.listenPort != nullptr || options.connectTo != nullptr;
  std::string otherEnd;
  int master = -1;
  if (onNetwork) {
    std::string error;
    const bool ready = options.listenPort != nullptr ? network.Listen(options.listenPort, error)
                                                     : network.ConnectTo(options.connectTo, error);
    if (!ready) {
      std::fprintf(stderr, "zqxdev: %s\n", error.c_str());
      return 1;
    }
    otherEnd = options.listenPort != nullptr ? std::string("tcp://<this host>:") + options.listenPort
                                             : std::string("connecting to ") + options.connectTo;
    ::signal(SIGPIPE, SIG_IGN);  // a connection that breaks fails the write instead
  } else {
    master = OpenTerminal(otherEnd);
    if (master < 0) {
      std::fprintf(stderr, "zqxdev: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
      return 1;
    }
  }
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &endSignals, nullptr);
  const int signals = ::signalfd(-1, &endSignals, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("zqxdev: signalfd");
    return 1;
  }

  std::printf("device: %s\n", otherEnd.c_str());
  std::fflush(stdout);
  const int result = Device(master, onNetwork ? &network : nullptr, input, signals, options.interval).Run();
  ::close(signals);
  if (master >= 0) ::close(master);
  if (input != STDIN_FILENO) ::close(input);
  return result;
}
#endif

}  // namespace zqxdev
