/*
 * Gives one port interface over either a network connection or a local device, chosen once from
 * the path in the constructor. Reads and writes share the guard and can run side by side, while
 * opening and closing take it alone and so wait for them to finish. Wake takes no lock, which lets
 * it reach a reader that is still holding the guard.
 */
#include "link/ComPort.h"

#include <mutex>

#include "link/NetPort.h"
#include "link/PortNames.h"
#include "options/NetAddress.h"

namespace zqx {
namespace {

// A write call may succeed without moving a byte (the device does not take
// data within the write timeout). After this many such calls in a row the
// write is given up, so a stuck device cannot hold the caller forever.
constexpr int kMaxIdleWriteCalls = 3;

}  // namespace

ComPort::ComPort(std::int32_t baudRate, std::int32_t portNumber, std::string devicePath)
    : baudRate_(baudRate),
      portName_(PortNameOfNumber(portNumber)),
      devicePath_(devicePath.empty() ? DefaultDevicePathForPort(portNumber) : std::move(devicePath)),
      readBuffer_(new unsigned char[kReadBufferSize]) {
  MakeWaker();
  if (IsNetworkAddress(devicePath_)) {
    // An address that does not parse leaves net_ empty and its reason in addressError_; the
    // constructor goes on, and Open reports the reason.
    if (auto address = ParseNetAddress(devicePath_, addressError_)) {
      net_ = std::make_unique<NetPort>(std::move(*address), baudRate_, hungUp_);
    }
  }
}

ComPort::~ComPort() {
  net_.reset();
  CloseHandleIfHeld();
  FreeWaker();
}

// The result is false in every case, so a caller can record the failure and return in one
// statement.
bool ComPort::OpenFails(OpenFailure failure, std::string text) {
  openFailure_ = failure;
  openError_ = std::move(text);
  return false;
}

void ComPort::SetReadTimeout(std::uint32_t ms) { readTimeout_ = ms; }

bool ComPort::IsOpen() const {
  std::shared_lock<std::shared_mutex> lock(guard_);
  return net_ ? net_->IsOpen() : HoldsHandle();
}

std::chrono::milliseconds ComPort::ReopenWait(int failures) const {
  return net_ ? net_->ReopenWait(failures) : std::chrono::milliseconds(1000);
}

void ComPort::SetSilenceLimit(std::chrono::seconds limit) {
  if (net_) net_->SetSilenceLimit(limit);
}

bool ComPort::Open() { return OpenWaiting(NetPort::kConnectTimeout); }

bool ComPort::OpenBriefly() { return OpenWaiting(kBriefConnectWait); }

bool ComPort::OpenWaiting(std::chrono::milliseconds connectWait) {
  std::unique_lock<std::shared_mutex> lock(guard_);
  hungUp_ = false;
  openFailure_ = OpenFailure::None;
  openError_.clear();
  noAnswer_ = false;
  if (!IsNetworkAddress(devicePath_)) return OpenDevice();
  // Starts from the parse error, so a bad address fails with that text without a connection being
  // tried.
  std::string error = addressError_;
  if (net_ && error.empty() && net_->Open(error, connectWait)) return true;
  noAnswer_ = net_ && net_->NoAnswer();
  return OpenFails(OpenFailure::Other, error.empty() ? "the network port is not set up" : error);
}

std::string ComPort::Read() {
  std::shared_lock<std::shared_mutex> lock(guard_);
  if (net_) return net_->ReadWhenReady(std::chrono::milliseconds(readTimeout_));
  return ReadDevice();
}

std::string ComPort::ReadWhenReady(std::chrono::milliseconds maxWait) {
  std::shared_lock<std::shared_mutex> lock(guard_);
  // Reads and clears the request in one step: a Wake that came before this call is not lost, and
  // it ends one call with an empty result.
  if (wakeRequested_.exchange(false)) {
    ClearWaker();
    return {};
  }
  if (net_) return net_->ReadWhenReady(maxWait);
  return ReadDeviceWhenReady(maxWait);
}

void ComPort::Wake() {
  // Set before the signal, so a reader that the signal wakes finds the request on its next call.
  wakeRequested_ = true;
  SignalWaker();
  if (net_) net_->Wake();
}

bool ComPort::Write(const std::string& bytes) {
  std::shared_lock<std::shared_mutex> lock(guard_);
  if (net_) return net_->Write(bytes);
  std::size_t offset = 0;
  int idleCalls = 0;
  while (offset < bytes.size()) {
    const long written = WriteSome(bytes.data() + offset, bytes.size() - offset);
    if (written < 0) return false;
    // Only calls in a row count: results of 4, 0, 0 and 6 send 10 bytes and succeed, while three
    // zeros give up, possibly with part of the bytes already sent.
    if (written == 0) {
      if (++idleCalls >= kMaxIdleWriteCalls) return false;
      continue;
    }
    idleCalls = 0;
    offset += static_cast<std::size_t>(written);
  }
  return true;
}

void ComPort::Close() {
  std::unique_lock<std::shared_mutex> lock(guard_);
  if (net_) net_->Close();
  CloseHandleIfHeld();
  handle_ = kInvalidHandle;
}

}  // namespace zqx
