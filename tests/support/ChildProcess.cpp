/*
 * Starts a program with pipes on its three standard streams and reads its output with time limits.
 * Both output streams go through Line, each with its own buffer for bytes read beyond the line
 * returned. Wait reaps the process and clears pid_; the destructor kills and reaps it only if that
 * has not happened.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace zqx::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workingDir) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps these descriptors out of started programs; a stray copy of a write end
  // would hide the end of a stream. The copies dup2 makes lack the flag and survive execv.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Wait reports 126 for a folder that cannot be entered and 127 for a program that cannot be
    // started.
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent drops the child's ends, so that reading reports the end of output once the child's
  // copies are closed.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseInput();
  close(out_);
  close(err_);
}

void ChildProcess::WriteInput(const std::string& bytes) {
  if (write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write to child");
  }
}

void ChildProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

std::string ChildProcess::OutLine(std::chrono::milliseconds wait) {
  return Line(out_, outBuffer_, wait);
}

std::string ChildProcess::ErrLine(std::chrono::milliseconds wait) {
  return Line(err_, errBuffer_, wait);
}

std::string ChildProcess::ErrLineWith(const std::string& text, std::chrono::milliseconds wait) {
  for (std::string line; !(line = ErrLine(wait)).empty();) {
    seenErr_.push_back(line);
    if (line.find(text) != std::string::npos) return line;
  }
  return {};
}

void ChildProcess::Signal(int signal) { kill(pid_, signal); }

int ChildProcess::Wait(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The process is reaped, so its number may be reused; -1 keeps the destructor from killing a
      // stranger.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// After a read of "a\nb\nc", the calls return "a", then "b" without reading again, while "c" stays
// buffered until its newline or the end of the stream. A timeout likewise keeps the partial line
// for the next call.
std::string ChildProcess::Line(int fd, std::string& buffer, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const std::size_t newline = buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[4096];
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count <= 0) {
      // At the end of the stream, a last line without a newline is still handed out once.
      std::string rest;
      rest.swap(buffer);
      return rest;
    }
    buffer.append(chunk, static_cast<std::size_t>(count));
  }
}

}  // namespace zqx::test
