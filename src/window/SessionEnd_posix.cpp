/*
 * Turns SIGTERM and SIGHUP into an ordinary call on a watcher thread. The handler only writes a
 * byte to a socket pair, and the thread blocked in read then runs the callback, once for each
 * byte. The pair is shared by the whole file, so only one SessionEnd may exist at a time.
 */
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "window/SessionEnd.h"

namespace zqx::window {
namespace {

int signalPipe[2] = {-1, -1};
constexpr char kSignalled = 1;
constexpr char kFinished = 2;

// Only what is safe in a signal handler: one write to the pipe.
void OnSignal(int) {
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &kSignalled, 1);
}

}  // namespace

SessionEnd::SessionEnd(std::function<void()> ended) : ended_(std::move(ended)) {
  // Without the pair no thread starts and the signals keep their former handling.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  watcher_ = std::thread([this] {
    char byte = 0;
    while (read(signalPipe[0], &byte, 1) == 1 && byte == kSignalled) {
      ended_();
    }
  });
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

SessionEnd::~SessionEnd() {
  if (!watcher_.joinable()) return;
  // The handlers go first, so that no later signal writes to a closed descriptor. The last byte
  // ends the loop, and join waits for a callback still running.
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &kFinished, 1);
  watcher_.join();
  close(signalPipe[0]);
  close(signalPipe[1]);
}

}  // namespace zqx::window
