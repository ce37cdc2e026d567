#include "support/DeviceEnd.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/Error.h"
#include "support/TempDir.h"

namespace zqx::test {
namespace {

void DecodeInto(const std::vector<std::string>& raw, std::vector<DecodedFrame>& frames) {
  for (const std::string& frame : raw) {
    try {
      frames.push_back(DecodeDisplayFrame(frame));
    } catch (const Error& error) {
      ADD_FAILURE() << "damaged frame: " << error.what() << ": " << ToHex(frame);
    }
  }
}

}  // namespace

std::vector<DecodedFrame> ReadFrames(Pty& pty, std::chrono::milliseconds quiet) {
  FrameSplitter splitter;
  std::vector<DecodedFrame> frames;
  for (std::string bytes; !(bytes = pty.ReadSome(quiet)).empty();) DecodeInto(splitter.Feed(bytes), frames);
  EXPECT_EQ(splitter.Pending(), 0u) << "an unfinished frame";
  EXPECT_EQ(splitter.Dropped(), 0u) << "bytes outside any frame";
  return frames;
}

std::vector<DecodedFrame> WaitForFrames(Pty& pty, std::size_t count, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  FrameSplitter splitter;
  std::vector<DecodedFrame> frames;
  while (frames.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    DecodeInto(splitter.Feed(pty.ReadSome(left)), frames);
  }
  return frames;
}

std::vector<DecodedFrame> WaitForFrames(int socket, std::size_t count, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  FrameSplitter splitter;
  std::vector<DecodedFrame> frames;
  while (frames.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{socket, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[1024];
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    DecodeInto(splitter.Feed(std::string_view(buffer, static_cast<std::size_t>(got))), frames);
  }
  return frames;
}

void RecordedMessages::ShowMessage(const std::string& utf8Text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.push_back(utf8Text);
}

void RecordedMessages::ShowError(const std::string& utf8Text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.push_back("error: " + WithFullStop(utf8Text));
}

std::vector<std::string> RecordedMessages::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

}  // namespace zqx::test
