#pragma once
// A real pseudo-terminal for tests: the test holds the master end and plays
// the device; the code under test opens the other end as its serial port.

#include <termios.h>

#include <chrono>
#include <string>

namespace zqx::test {

class Pty {
 public:
  Pty();  // raw mode; throws std::runtime_error when no terminal can be made
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // The path of the other end, e.g. /dev/pts/3.
  const std::string& PortPath() const { return portPath_; }
  int MasterFd() const { return master_; }

  // Writes every byte to the port's input; throws on failure.
  void Write(const std::string& bytes);
  // What the port has written: waits up to `wait` for the first byte, then
  // takes what is there.
  std::string ReadSome(std::chrono::milliseconds wait);
  // Collects the port's output until `count` bytes have come or `wait` has
  // passed; returns what came.
  std::string ReadCount(std::size_t count, std::chrono::milliseconds wait);

  // The line settings of the port end (a master reads its pair's settings).
  termios PortSettings() const;

  // Hangs up: the port end then reads nothing and fails writes.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string portPath_;
};

}  // namespace zqx::test
