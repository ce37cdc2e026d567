#pragma once
// A program started in the background for an end-to-end test: its standard
// input is a pipe, its standard output and error are read line by line.
// POSIX only.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zqx::test {

class ChildProcess {
 public:
  // argv[0] is the program's path; workingDir, when given, is its current folder.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& workingDir = "");
  ~ChildProcess();  // kills the program if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void WriteInput(const std::string& bytes);
  void CloseInput();

  // The next line (without its newline); empty when none came within `wait`.
  std::string OutLine(std::chrono::milliseconds wait = std::chrono::seconds(10));
  std::string ErrLine(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Standard error lines until one contains `text`: that line, or empty.
  std::string ErrLineWith(const std::string& text,
                          std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Every standard error line read so far by ErrLineWith.
  const std::vector<std::string>& SeenErr() const { return seenErr_; }

  void Signal(int signal);
  pid_t Pid() const { return pid_; }
  // The exit code, or -1 when it does not end within `wait` or ends by a signal.
  int Wait(std::chrono::milliseconds wait = std::chrono::seconds(10));

 private:
  static std::string Line(int fd, std::string& buffer, std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
  std::vector<std::string> seenErr_;
};

}  // namespace zqx::test
