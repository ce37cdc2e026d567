#pragma once
// The device's side of a link in tests: the display frames that arrived on a
// pseudo-terminal's master, decoded; the texts of message boxes.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "link/DisplayFrameDecode.h"
#include "platform/MessageBox.h"
#include "support/Pty.h"

namespace zqx::test {

// Reads what the port has written until nothing more comes for `quiet`, and
// decodes every whole frame in it. A damaged frame fails the calling test.
std::vector<DecodedFrame> ReadFrames(Pty& pty, std::chrono::milliseconds quiet = std::chrono::milliseconds(100));

// Waits up to `wait` for `count` frames (more may follow).
std::vector<DecodedFrame> WaitForFrames(Pty& pty, std::size_t count,
                                        std::chrono::milliseconds wait = std::chrono::seconds(5));
// The same for a reader on the network: what arrives on a connected socket.
std::vector<DecodedFrame> WaitForFrames(int socket, std::size_t count,
                                        std::chrono::milliseconds wait = std::chrono::seconds(5));

// Message boxes as texts, in order; safe to use from any thread.
class RecordedMessages : public MessageSink {
 public:
  void ShowMessage(const std::string& utf8Text) override;
  void ShowError(const std::string& utf8Text) override;
  std::vector<std::string> Texts() const;
  Language ShownLanguage() const override { return language; }

  Language language = Language::English;  // set before the first box: a window's are Chinese

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace zqx::test
