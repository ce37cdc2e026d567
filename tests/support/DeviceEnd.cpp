/*
 * Turns raw bytes from a pseudo-terminal or a socket into decoded display frames, and records
 * message boxes as texts. Bytes pass through a FrameSplitter, which yields whole frames, and then
 * through DecodeInto. ReadFrames stops at silence and checks for leftovers, while both
 * WaitForFrames overloads share one loop that stops at a count or a deadline.
 */
#include "support/DeviceEnd.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/Error.h"
#include "platform/Socket.h"
#include "support/TempDir.h"

namespace zqx::test {
namespace {

// A damaged frame is reported and left out, so the frames after it are still decoded and it does
// not count towards the number waited for.
void DecodeInto(const std::vector<std::string>& raw, std::vector<DecodedFrame>& frames) {
  for (const std::string& frame : raw) {
    try {
      frames.push_back(DecodeDisplayFrame(frame));
    } catch (const Error& error) {
      ADD_FAILURE() << "damaged frame: " << error.what() << ": " << ToHex(frame);
    }
  }
}

// Reads with read(time left) until `count` frames have come or `wait` has passed.
std::vector<DecodedFrame> WaitForFramesFrom(const std::function<std::string(std::chrono::milliseconds)>& read,
                                            std::size_t count, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // One splitter serves all reads, so a frame cut in two by a read is joined again.
  FrameSplitter splitter;
  std::vector<DecodedFrame> frames;
  while (frames.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // One read may complete several frames, so the result can hold more than `count`.
    DecodeInto(splitter.Feed(read(left)), frames);
  }
  return frames;
}

}  // namespace

std::vector<DecodedFrame> ReadFrames(Pty& pty, std::chrono::milliseconds quiet) {
  FrameSplitter splitter;
  std::vector<DecodedFrame> frames;
  // The quiet time starts anew with each read that brings bytes.
  for (std::string bytes; !(bytes = pty.ReadSome(quiet)).empty();) DecodeInto(splitter.Feed(bytes), frames);
  EXPECT_EQ(splitter.Pending(), 0u) << "an unfinished frame";
  EXPECT_EQ(splitter.Dropped(), 0u) << "bytes outside any frame";
  return frames;
}

std::vector<DecodedFrame> WaitForFrames(Pty& pty, std::size_t count, std::chrono::milliseconds wait) {
  return WaitForFramesFrom([&pty](std::chrono::milliseconds left) { return pty.ReadSome(left); }, count, wait);
}

std::vector<DecodedFrame> WaitForFrames(int socket, std::size_t count, std::chrono::milliseconds wait) {
  return WaitForFramesFrom(
      [socket](std::chrono::milliseconds left) {
        net::Watched readable{socket};
        char buffer[1024];
        // An empty string only says that this round brought nothing; the shared loop decides
        // whether to go on.
        if (net::Wait({&readable, 1}, left, nullptr) != net::WaitResult::Ready) return std::string();
        const long got = net::ReceiveSome(socket, buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
      },
      count, wait);
}

void RecordedMessages::ShowMessage(const std::string& utf8Text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.push_back(utf8Text);
}

void RecordedMessages::ShowError(const std::string& utf8Text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The prefix tells errors from plain messages in the one shared list.
  texts_.push_back("error: " + WithFullStop(utf8Text));
}

// Returns a copy made under the lock, so the caller can examine it while other threads add texts.
std::vector<std::string> RecordedMessages::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

}  // namespace zqx::test
